/*
 * Both methods fetch the shared settings object anew at each call, so no reference to it is stored
 * here.
 */
#include "Quarnel/Pages/ProductSettings.h"

#include "Tarvo.Shell/Settings.h"

namespace Quarnel {

Ostrel::Peekora::Core::PropertiesObject& ProductSettings::Properties()
{
    return Tarvo::Shell::Settings::Current();
}

void ProductSettings::Serialize(bool force, int delayMilliseconds)
{
    Tarvo::Shell::Settings::Current().Serialize(force, delayMilliseconds);
}

} // namespace Quarnel
