// The HTML of every password field of the console: an input of type password taking at most 16
// printable ASCII characters, with a placeholder shown while it is empty, a view button that never
// takes the focus, and an optional enter button. The texts go in as they are: callers pass only their
// own ids and texts.
#pragma once

#include <string>

std::u16string htmlPasswordInputRow(const std::u16string& value, const std::u16string& id,
                                    const std::u16string& tabindex, const std::u16string& viewButtonId,
                                    const std::u16string& viewButtonInput,
                                    const std::u16string& enterButtonId, const std::u16string& placeholder,
                                    const std::u16string& size);
