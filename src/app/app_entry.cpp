// The exported entry of the App library, resolved by the host at run time.
#include "main.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT int plumquill_main(int *argc, char **argv)
{
    return pq::appMain(*argc, argv);
}
