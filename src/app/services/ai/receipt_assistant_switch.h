#pragma once
// The receipt-assistant switch (on by default). While it is off the entry form offers no
// merchant or item-category defaults, infers no category from items, asks the assistant
// nothing and learns nothing on save. Readers take its value at the moment of use.
#include "platform/state/state.h"

namespace pq {

class ReceiptAssistantSwitch : public Notifier<bool>
{
public:
    bool build(Ref &) override { return true; }
    void setEnabled(bool enabled) { setState(enabled); }
};
inline const NotifierProvider<ReceiptAssistantSwitch> receiptAssistantEnabledProvider{
    "receiptAssistantEnabledProvider", {}};

} // namespace pq
