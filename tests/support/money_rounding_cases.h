#pragma once
// The amounts every written money text must round the same way (half away from zero on the
// decimal value), shared by the tests of the number texts, the invoice row cells, the payment
// link and the invoice PDF. Several are products whose double lies just under the half cent.
#include <vector>

namespace pq::test {

struct MoneyRoundingCase
{
    const char *what;
    double amount;
    const char *text;
};

inline const std::vector<MoneyRoundingCase> &moneyRoundingCases()
{
    static const std::vector<MoneyRoundingCase> cases{
        {"1.5 h at 36.37", 1.5 * 36.37, "54.56"},
        {"7 at 0.145", 7 * 0.145, "1.02"},
        {"3 at 0.335", 3 * 0.335, "1.01"},
        {"unit price 2.675", 2.675, "2.68"},
        {"total 64.075", 64.075, "64.08"},
        {"a sum just under the half", 60.0 + 4.075, "64.08"},
        {"1.5 at 3.33", 1.5 * 3.33, "5.00"},
        {"an eighth", 0.125, "0.13"},
        {"1234.005", 1234.005, "1234.01"},
        {"below the half", 1.0049, "1.00"},
        {"already cents", 12.5, "12.50"},
        {"zero", 0.0, "0.00"},
        {"a large amount", 123456789012.345, "123456789012.35"},
        {"binary noise of a sum", 0.1 + 0.2, "0.30"},
        {"negative zero", -0.0, "0.00"},
        {"a negative under half a cent", -0.004, "0.00"},
        {"a negative half cent", -0.005, "-0.01"},
        {"a negative unit price", -2.675, "-2.68"},
        {"a negative product", -1.5 * 36.37, "-54.56"},
        {"a negative whole amount", -3.1, "-3.10"},
    };
    return cases;
}

} // namespace pq::test
