#include "Resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares a function by the resource set's name and cannot stand inside a
// namespace.
static void initFernlatchResources() { Q_INIT_RESOURCE(fernlatch_resources); }

namespace fl {

void initResources() {
    static const bool done = (initFernlatchResources(), true);
    (void)done;
}

}  // namespace fl
