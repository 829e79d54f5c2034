/*
 * Builds the HTML of a password row and handles its view button. The row links the button to its
 * input through the button's attribute "input". The toggle later looks that input up by id inside
 * the clicked window's document, flips its type and gives the focus back to it.
 */
#include "passwordInputRow.h"

#include "programLog.h"

namespace {

constexpr const char* fdkModule = "dexlink_password";

// Enumeration callback that keeps the first match with a use count, which the toggle releases once
// it is done.
bool takeFirst(HELEMENT he, void* param) {
    HTMLayout_UseElement(he);
    *static_cast<HELEMENT*>(param) = he;
    return true; // the first is enough
}

} // namespace

std::u16string htmlPasswordInputRow(const std::u16string& value, const std::u16string& id,
                                    const std::u16string& tabindex, const std::u16string& viewButtonId,
                                    const std::u16string& viewInputId, const std::u16string& enterButtonId,
                                    const std::u16string& placeholder, const std::u16string& size) {
    std::u16string html = u"<div style=\"flow:vertical;\">";
    html += u"<div .div_h style=\"width:min-intrinsic;\"><div .div_h "
            u"style=\"width:min-intrinsic;background-color:"
            u"white;height:1em; border:1px solid  #8380A0;\">";
    html += u"<input style=\"border:1px solid white\" novalue=\"" + placeholder + u"\" maxLength=" + u"16" +
            u" size=" + size + u" id=\"" + id + u"\"  tabindex=" + tabindex + u" type=\"password\" filter='" +
            u" ~~" + u"' value='" + value + u"'></input>";
    // The attribute "input" is what passwordInput_toggleView reads, so viewInputId must equal the
    // input's id for the button to find its field.
    html +=
        u"<button id=\"" + viewButtonId + u"\" input=\"" + viewInputId +
        u"\" tabindex=-1 class=\"command viewbutton\" style=\"background-color:white;height:1em\"></button>";
    html += u"</div>";
    if (!enterButtonId.empty())
        html += u"<button id=\"" + enterButtonId + u"\" tabindex=2 class=\"command enterbutton\"></button>";
    html += u"</div></div>";
    return html;
}

void passwordInput_toggleView(HWND window, HELEMENT viewButton) {
    const char16_t* inputId = nullptr;
    HELEMENT root = nullptr, input = nullptr;
    if (HTMLayoutGetAttributeByName(viewButton, "input", &inputId) == HLDOM_OK && inputId &&
        HTMLayoutGetRootElement(window, &root) == HLDOM_OK) {
        std::u16string selector = u"input#" + std::u16string(inputId);
        HTMLayoutSelectElementsW(root, selector.c_str(), takeFirst, &input);
    }
    // A missing attribute, root or match all end here, before any element is touched.
    if (!input) {
        FDK_INTERNAL_ERROR();
        return;
    }
    const char16_t* type = nullptr;
    if (HTMLayoutGetAttributeByName(input, "type", &type) == HLDOM_OK && type)
        HTMLayoutSetAttributeByName(input, "type",
                                    std::u16string(type) == u"password" ? u"text" : u"password");
    // The focus is set even when the type could not be read, so a click on the button (tab index
    // -1) still returns the focus to the field.
    HTMLayoutSetElementState(input, STATE_FOCUS, 0, true);
    HTMLayout_UnuseElement(input);
}
