/*
 * Concatenates the markup of one password row: a bordered box holding the input and its view
 * button, then an optional enter button. The length limit of 16 is fixed here. Nothing is escaped:
 * the value sits inside single quotes and the other texts inside double quotes.
 */
#include "passwordInputRow.h"

std::u16string htmlPasswordInputRow(const std::u16string& value, const std::u16string& id,
                                    const std::u16string& tabindex, const std::u16string& viewButtonId,
                                    const std::u16string& viewButtonInput,
                                    const std::u16string& enterButtonId, const std::u16string& placeholder,
                                    const std::u16string& size) {
    std::u16string out = u"<div style=\"flow:vertical;\">";
    out += u"<div .div_h style=\"width:min-intrinsic;\"><div .div_h "
           u"style=\"width:min-intrinsic;background-color:"
           u"white;height:1em; border:1px solid  #8380A0;\">";
    // The input's value goes between single quotes, and the placeholder, id and filter between
    // their own quotes, all without escaping.
    out += u"<input style=\"border:1px solid white\" novalue=\"" + placeholder + u"\" maxLength=" + u"16" +
           u" size=" + size + u" id=\"" + id + u"\"  tabindex=" + tabindex + u" type=\"password\" filter='" +
           u" ~~" + u"' value='" + value + u"'></input>";
    // tabindex=-1 keeps the view button out of the focus order; its `input` attribute carries
    // viewButtonInput as given.
    out +=
        u"<button id=\"" + viewButtonId + u"\" input=\"" + viewButtonInput +
        u"\" tabindex=-1 class=\"command viewbutton\" style=\"background-color:white;height:1em\"></button>";
    out += u"</div>";
    // The enter button sits outside the bordered box and only exists when an id is given; its tab
    // index is fixed at 2.
    if (!enterButtonId.empty())
        out += u"<button id=\"" + enterButtonId + u"\" tabindex=2 class=\"command enterbutton\"></button>";
    out += u"</div></div>";
    return out;
}
