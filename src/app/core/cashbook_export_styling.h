#pragma once
// The styling plans of an exported cashbook's tabs: which operations, in which order, from the
// row and column numbers of the laid-out blocks. Order matters: a later operation wins over
// an earlier one on the same cells (column 4's width, for one).
#include "core/cashbook_conversion_settings.h"
#include "core/cashbook_layout.h"
#include "core/cashbook_styling.h"

#include <vector>

namespace pq {

std::vector<CashbookStyleOp> monthTabStylingOps(int sheetId, const MonthCashbookBlock &block,
                                                MerchantItemsShape merchantItemsShape);
std::vector<CashbookStyleOp> summaryTabStylingOps(int sheetId, const SummaryCashbookBlock &block);

} // namespace pq
