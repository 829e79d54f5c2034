/*
 * Turns the first unit that findUnstorableUnit reports into a refusal with a message naming it. A
 * negative position means the whole value can be stored, and the default result is returned.
 */
#include "unstorableValue.h"

#include "configSaver.h"

unstorableValue checkStorableValue(const char* key, const std::u16string& value) {
    unstorableValue out;
    unstorableUnit bad = findUnstorableUnit(key, value.data(), uint32_t(value.size()));
    if (bad.position < 0) return out;
    out.storable = false;
    std::u16string what;
    // Line breaks, the null unit and '#' are named wherever they occur. Blanks and '=' are named
    // only at position 0, and blanks also when nothing but blanks follows.
    bool blank = bad.unit == u' ' || bad.unit == u'\t';
    if (bad.unit == u'\r' || bad.unit == u'\n') {
        what = u"перевод строки";
    } else if (bad.unit == 0) {
        what = u"нулевой символ";
    } else if (bad.unit == u'#') {
        what = u"символ «#»";
    } else if (bad.position == 0 && blank) {
        what = bad.unit == u' ' ? u"пробел в начале значения" : u"табуляция в начале значения";
    } else if (bad.position == 0 && bad.unit == u'=') {
        what = u"символ «=» в начале значения";
    } else if (blank) {
        // Only blanks follow: the reader would trim them.
        size_t rest = value.find_first_not_of(u" \t", size_t(bad.position));
        if (rest == std::u16string::npos) {
            what = bad.unit == u' ' ? u"пробел в конце значения" : u"табуляция в конце значения";
            out.onlyTrailingBlank = true;
        }
    }
    // Any case left unnamed, such as '=' after the start or a blank with text after it, gets the
    // length message, with the position as the character count.
    if (what.empty()) {
        std::string n = std::to_string(bad.position);
        what = u"значение длиннее " + std::u16string(n.begin(), n.end()) + u" символов";
    }
    out.message = u"Значение нельзя сохранить в конфигурационном файле: " + what + u".";
    return out;
}
