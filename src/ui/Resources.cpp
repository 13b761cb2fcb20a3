#include "ui/Resources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares a function, so it must run outside any namespace.
static void initialiseVelmoraResources()
{
    Q_INIT_RESOURCE(velmora);
}

namespace velmora::ui {

void loadResources()
{
    initialiseVelmoraResources();
}

} // namespace velmora::ui
