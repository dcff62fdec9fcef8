#pragma once
// The whole provider graph, for code that composes every area (tests of the graph, the app).
// Each area declares its providers in its own file; include the area's file where one is enough.
#include "services/ai/ai_providers.h"
#include "services/app_environment.h"
#include "services/backend/backend_providers.h"
#include "services/cashbook/cashbook_providers.h"
#include "services/export/export_providers.h"
#include "services/google/google_providers.h"
#include "services/invoices/invoices_providers.h"
#include "services/logbook/logbook_providers.h"
#include "services/ocr/ocr_providers.h"
#include "services/reference_lists/reference_lists_providers.h"
#include "services/rubbish/rubbish_providers.h"
#include "services/settings/settings_providers.h"
#include "services/workspace/region_config_store.h"
#include "services/workspace/workspace_providers.h"
