/*
 * Writes the tags of the XML dump to a stream as text. Every name and value, whether given as
 * text, as a string id resolved by get_string_by_id, or as a number formatted here, passes through
 * xmlAttributeText before it is written. Single values end in "/>" through parameterTag; lists and
 * booleans end in " />" through listParameterTag. The number lists are joined by braced, so the
 * values 1 and 2 are written as value="{1, 2}".
 */
#include "kav/diag/dump_xml_tags.h"

#include <cstdio>

#include "kav/tree/config/StringToId.h"

namespace {

void parameterTag(std::ostream& os, const kavstl::string& name, const kavstl::string& value) {
  os << "<parameter name=\"" << xmlAttributeText(name) << "\" value=\"" << xmlAttributeText(value) << "\"/>\n";
}

// The vector and boolean form: a blank before "/>".
void listParameterTag(std::ostream& os, const kavstl::string& name, const kavstl::string& value) {
  os << "<parameter name=\"" << xmlAttributeText(name) << "\" value=\"" << xmlAttributeText(value) << "\" />\n";
}

// Joins the formatted elements with ", " inside braces; a count of 0 gives "{}".
template <class T, class Format>
kavstl::string braced(const T* values, std::size_t count, Format format) {
  kavstl::string text("{");
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ", ";
    text += format(values[i]);
  }
  text += "}";
  return text;
}

}  // namespace

kavstl::string xmlAttributeText(const kavstl::string& text) {
  kavstl::string out;
  out.reserve(text.size());
  // Example: a"b<c becomes a&quot;b&lt;c, so the text cannot end the quoted attribute or open a
  // tag.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // The cast keeps bytes from 0x80 up, which are negative as a signed char, out of this
        // test, so they are written unchanged; only the remaining control characters below 0x20
        // and 0x7F become '?'.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

kavstl::string hexText(unsigned long long value) {
  // 24 bytes hold "0x", up to 16 digits of a 64-bit value and the terminator; %08 pads to at least
  // eight digits, so 255 gives 0x000000FF and larger values get more digits.
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llX", value);
  return kavstl::string(text);
}

void instanceStartTag(std::ostream& os, unsigned int classId, unsigned int instanceId,
                      const kavstl::string& pointerText, unsigned int size) {
  os << "<instance className=\"" << xmlAttributeText(get_string_by_id(classId)) << "\" instanceName=\""
     << xmlAttributeText(get_string_by_id(instanceId)) << "\" instancePointer=\"" << xmlAttributeText(pointerText)
     << "\" instanceSize=\"" << size << "\">\n";
}

void instanceEndTag(std::ostream& os) { os << "</instance>\n"; }

void classStartTag(std::ostream& os, unsigned int classId) {
  os << "<class className=\"" << xmlAttributeText(get_string_by_id(classId)) << "\">\n";
}

void classEndTag(std::ostream& os) { os << "</class>\n"; }

void parameterTagString(std::ostream& os, const kavstl::string& name, const kavstl::string& value) {
  parameterTag(os, name, value);
}

void parameterTagCString(std::ostream& os, const kavstl::string& name, const char* value) {
  parameterTag(os, name, kavstl::string(value != nullptr ? value : "NULL"));
}

void parameterTagStringId(std::ostream& os, const kavstl::string& name, unsigned int valueId) {
  parameterTag(os, name, get_string_by_id(valueId));
}

void parameterTagObjectReference(std::ostream& os, const kavstl::string& name, const kavstl::string& value) {
  os << "<objectref name=\"" << xmlAttributeText(name) << "\" value=\"" << xmlAttributeText(value) << "\"/>\n";
}

void parameterTagHex(std::ostream& os, const kavstl::string& name, unsigned long long value) {
  parameterTag(os, name, hexText(value));
}

void parameterTagDec(std::ostream& os, const kavstl::string& name, unsigned long long value) {
  parameterTag(os, name, kavstl::string(std::to_string(value)));
}

void parameterTagDump(std::ostream& os, const kavstl::string& name, const unsigned char* data, unsigned int length) {
  kavstl::string text;
  // Three bytes hold two digits and the terminator; a null data pointer ends the loop at once and
  // gives an empty value.
  char pair[4];
  for (unsigned int i = 0; data != nullptr && i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", data[i]);
    text += pair;
  }
  parameterTag(os, name, text);
}

void parameterTagVector32(std::ostream& os, const kavstl::string& name, const kavstl::vector<int>& values) {
  listParameterTag(os, name, braced(values.data(), values.size(), [](int v) { return std::to_string(v); }));
}

void parameterTagDecVector32(std::ostream& os, const kavstl::string& name, const kavstl::vector<unsigned int>& values) {
  listParameterTag(os, name, braced(values.data(), values.size(), [](unsigned int v) { return std::to_string(v); }));
}

void parameterTagHexVector32(std::ostream& os, const kavstl::string& name, const kavstl::vector<unsigned int>& values) {
  parameterTagHexArray(os, name, values.data(), static_cast<unsigned int>(values.size()));
}

void parameterTagHexArray(std::ostream& os, const kavstl::string& name, const unsigned int* values,
                          unsigned int count) {
  // A null array is written as "{}" whatever count says.
  if (values == nullptr) count = 0;
  listParameterTag(os, name, braced(values, count, [](unsigned int v) { return hexText(v); }));
}

void parameterTagBool(std::ostream& os, const kavstl::string& name, bool value) {
  listParameterTag(os, name, kavstl::string(value ? "true" : "false"));
}

void parameterTagBool(std::ostream& os, unsigned int nameId, bool value) {
  parameterTagBool(os, get_string_by_id(nameId), value);
}

void parameterTagBoolArray(std::ostream& os, const kavstl::string& name, const bool* values, unsigned int count) {
  kavstl::string text;
  // Unlike the number lists, this value has no braces: two flags give "true, false" and none gives
  // an empty value.
  for (unsigned int i = 0; values != nullptr && i < count; ++i) {
    if (i != 0) text += ", ";
    text += values[i] ? "true" : "false";
  }
  listParameterTag(os, name, text);
}
