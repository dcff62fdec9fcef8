/*
 * Supplies the fixed data of the demo: sample receipts, the category list and a text for each
 * receipt type. Both lists are built on the first call and handed out by const reference, so all
 * callers share one unchanging copy. The categories of the sample expenses are all entries of the
 * category list, and the two must stay spelled alike when either is edited.
 */
#include "services/demo/demo_receipt.h"

namespace pq {

// The text carries the type name as a prefix, so code that compares or stores it must use the full
// form, such as "DemoReceiptType.income". Any value other than expense gives the income text.
QString demoReceiptTypeText(DemoReceiptType type)
{
    return type == DemoReceiptType::expense ? QStringLiteral("DemoReceiptType.expense")
                                            : QStringLiteral("DemoReceiptType.income");
}

namespace {

// Makes one sample from plain literals. Merchant and items are decoded as UTF-8, so text outside
// ASCII works if the source is saved in that encoding; neither pointer may be null-terminated
// late, as the whole string up to the zero byte is read.
SampleReceipt sample(int image, DemoReceiptType type, const char *merchant, std::optional<QString> category,
                     double price, int day, const char *items, QStringList options)
{
    // The number is padded with zeros to two digits: 9 gives "receipt_09.png" and 17 gives
    // "receipt_17.png". A new sample needs an image under the name made this way.
    return SampleReceipt{QStringLiteral("assets/demo_receipts/receipt_%1.png").arg(image, 2, 10, QLatin1Char('0')),
                         type,
                         QString::fromUtf8(merchant),
                         std::move(category),
                         price,
                         day,
                         QString::fromUtf8(items),
                         std::move(options)};
}

} // namespace

const QList<SampleReceipt> &sampleReceipts()
{
    using T = DemoReceiptType;
    // Expenses come first, then incomes, so image 17 stands between 8 and 9: list position and
    // image number are not interchangeable. Incomes have no category. Days run from 3 to 27 and so
    // exist in every month. The options are a separate list that need not repeat the items: the
    // first receipt lists "Soft Drink 600mL", which its options lack, while they add "Diesel".
    static const QList<SampleReceipt> samples{
        sample(1, T::expense, "Riverside Fuel & Diesel", QStringLiteral("Fuel"), 78.10, 3, "Petrol, Soft Drink 600mL",
               {"Petrol", "Diesel", "Engine Oil", "Car Wash"}),
        sample(2, T::expense, "Quickstop Fuel Express", QStringLiteral("Fuel"), 44.35, 9, "Unleaded 91, 2-Stroke Oil 1L",
               {"Petrol", "2-Stroke Oil", "AdBlue"}),
        sample(3, T::expense, "Garden & Trade Supplies", QStringLiteral("Tools"), 123.90, 6,
               "Shovel, Electric Hedge Trimmer",
               {"Shovel", "Electric Hedge Trimmer", "Rake", "Wheelbarrow", "Secateurs", "Gloves"}),
        sample(4, T::expense, "Outdoor Power Equipment Co", QStringLiteral("Tools"), 69.45, 19,
               "Mower Blades (Pair), Trimmer Line 15m, Safety Glasses",
               {"Mower Blades", "Trimmer Line", "Safety Glasses", "Spark Plug", "Fuel Filter"}),
        sample(5, T::expense, "Shieldpoint Business Insurance", QStringLiteral("Insurance"), 68.30, 14,
               "Public Liability Insurance", {"Public Liability Insurance"}),
        sample(6, T::expense, "Statewide Energy", QStringLiteral("Electricity"), 142.60, 17, "Electricity - Workshop",
               {"Electricity"}),
        sample(7, T::expense, "Blades & Motors Mower Service", QStringLiteral("Machine Maintenance"), 89.00, 22,
               "Mower Service & Blade Sharpen, Spark Plug",
               {"Mower Service", "Blade Sharpening", "Spark Plug", "Air Filter"}),
        sample(8, T::expense, "Greenview Plant Nursery", QStringLiteral("Garden Supplies"), 64.90, 26,
               "Potting Mix 25L, Fertiliser, Mulch (Bag), Seedlings (6 pack)",
               {"Potting Mix", "Fertiliser", "Mulch", "Seedlings", "Garden Stakes"}),
        sample(17, T::expense, "Netlink Mobile & Internet", QStringLiteral("Phone / Internet"), 134.00, 27,
               "Mobile Plan - Business, Internet - Business NBN 100/40",
               {"Mobile Plan", "Internet", "Phone Case", "Sim Card"}),
        sample(9, T::income, "D. Marlowe", std::nullopt, 65.00, 4, "Lawn Mowing - Weekly Service",
               {"Lawn Mowing", "Garden Cleanup", "Hedge Trimming"}),
        sample(10, T::income, "Sunnybank Aged Care", std::nullopt, 340.00, 9, "Garden Cleanup & Green Waste Removal",
               {"Garden Cleanup", "Green Waste Removal", "Lawn Mowing"}),
        sample(11, T::income, "S. Okafor", std::nullopt, 120.00, 7, "Hedge Trimming",
               {"Hedge Trimming", "Lawn Mowing", "Tree Pruning"}),
        sample(12, T::income, "L. & P. Haddon", std::nullopt, 210.00, 15, "Mulching Service",
               {"Mulching Service", "Garden Bed Maintenance", "Weeding"}),
        sample(13, T::income, "G. Tremaine", std::nullopt, 95.00, 8, "Weeding & Garden Bed Maintenance",
               {"Weeding", "Garden Bed Maintenance", "Mulching Service"}),
        sample(14, T::income, "Lakeside Cafe", std::nullopt, 280.00, 21, "Tree Pruning",
               {"Tree Pruning", "Hedge Trimming", "Garden Cleanup"}),
        sample(15, T::income, "F. Lindqvist", std::nullopt, 150.00, 12, "Landscape Design Consultation",
               {"Landscape Design Consultation", "New Garden Bed Installation", "Planting"}),
        sample(16, T::income, "Hilltop Retirement Village", std::nullopt, 460.00, 24,
               "New Garden Bed Installation & Planting",
               {"New Garden Bed Installation", "Planting", "Landscape Design Consultation"}),
    };
    // The reference stays valid until the program ends; a caller that wants to change the list has
    // to copy it.
    return samples;
}

const QStringList &demoCategories()
{
    // "Other" must stay in the list although no sample uses it, because an expense without a
    // category is entered under that name.
    static const QStringList categories{"Tools",           "Fuel",           "Electricity",     "Insurance",
                                        "Phone / Internet", "Machine Maintenance", "Garden Supplies", "Other"};
    return categories;
}

} // namespace pq
