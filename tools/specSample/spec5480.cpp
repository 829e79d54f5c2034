// Sample plug-in of version 5.4.80: an older, smaller parameter table (no USB redirection, fewer
// colour depths and refresh rates, the resolution at terminal level only), no video panel and no
// update-file generator. Installed as bin/5.4.80/spec.so.
#include "specSample.h"

using namespace specSample;

namespace {

const char16_t* const resolutions[] = {u"auto", u"1024x768", u"1280x1024"};
const char16_t* const depths[] = {u"16", u"24"};

choiceProcessor resolutionChoice(resolutions);
choiceProcessor depthChoice(depths);
numberProcessor refreshRange(50, 85);
numberProcessor debugRange(0, 5);
textProcessor serverText(63);

specParameter parameters[] = {
    {"resolution", u"auto", u"Разрешение экрана", &resolutionChoice, specTerminalLevel},
    {"refresh", u"60", u"Частота обновления, Гц (50-85)", &refreshRange, specTerminalLevel},
    {"bpp", u"24", u"Глубина цвета", &depthChoice, specTerminalLevel},
    {"server", u"", u"Адрес сервера подключения", &serverText, specConnectionLevel},
    {"debug_level", u"0", u"Уровень отладки", &debugRange, specTerminalLevel | specHidden},
};
using table = specTable<parameters>;

} // namespace

extern "C" {
FDK_SPEC_EXPORT versionSpec spec = table::spec("5.4.80");
}
