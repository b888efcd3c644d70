/*
 * Stores a fragment's shader statements as an "implementation" element of its XML, and reads them
 * back.
 */
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>

#include <qel/platform/devices/fragments/XMLElement.h>

namespace QEL::Devices {

void ShadeFragment::ToXML(StringBuilderA& out) const {
    AFragment::ToXML(out);
    AppendXMLLine(out, 1,
                  "<implementation" + XMLAttribute("language", "GLSL") + '>' + XMLCData(mSource) + "</implementation>");
    // Closes the element that AFragment::ToXML began, so it must come last.
    AppendXMLLine(out, 0, "</fragment>");
}

bool ShadeFragment::ReadXMLElement(const XMLElement& element) {
    if (element.name != "implementation") return AFragment::ReadXMLElement(element);

    mSource = element.text;
    return true;
}

} // namespace QEL::Devices
