// The tag writers of the XML tree dump: the exact text of every writer, and
// texts that XML does not allow as they are.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "kav/diag/dump_xml_tags.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "tests/diag/TestConfig.h"

namespace {

// One writer call and the exact text it must leave in the stream, labelled by `what` so a failing
// case can be told apart from the others in the same loop.
struct Case {
  const char* what;
  std::function<void(std::ostream&)> write;
  std::string expected;
};

class DumpXmlTags : public ::testing::Test {
 protected:
  // Creates the TestConfig instance once, before the first test of the suite runs.
  static void SetUpTestSuite() { TestConfig::instance(); }
};

TEST_F(DumpXmlTags, EveryWriterWritesItsTagOnALineOfItsOwn) {
  // Guards the "string id" and "bool by id" cases, whose expected texts depend on HIDDEN naming
  // "hidden".
  ASSERT_EQ(get_string_by_id(kav::sid::HIDDEN), "hidden");
  // The start-tag writers take ids, not strings; the expected texts check that each id is turned
  // back into the name it was made from.
  const unsigned int classId = get_id_by_string("ClockDomain");
  const unsigned int instanceId = get_id_by_string("domain0");
  // Each byte becomes two lowercase hex digits with no prefix or separator: {0x00, 0x0a, 0xff,
  // 0x7b} gives "000aff7b". The empty case passes the same array with length 0, so nothing of it
  // may be written.
  const unsigned char bytes[] = {0x00, 0x0a, 0xff, 0x7b};
  // Single hex values are padded to eight uppercase digits after "0x" (31 gives "0x0000001F"),
  // while values wider than eight digits keep all their digits.
  const unsigned int hexes[] = {31, 0xDEADBEEF};
  // Unlike the vector writers, the bool array has no braces around its ", "-separated values.
  const bool flags[] = {true, false, true};
  // The vector, array and bool writers end with " />" (a space before the slash), the others with
  // "/>"; the expected texts pin both forms.
  const Case cases[] = {
      {"instance start", [&](std::ostream& os) { instanceStartTag(os, classId, instanceId, "0x1234", 96); },
       "<instance className=\"ClockDomain\" instanceName=\"domain0\" instancePointer=\"0x1234\" "
       "instanceSize=\"96\">\n"},
      {"instance end", [](std::ostream& os) { instanceEndTag(os); }, "</instance>\n"},
      {"class start", [&](std::ostream& os) { classStartTag(os, classId); }, "<class className=\"ClockDomain\">\n"},
      {"class end", [](std::ostream& os) { classEndTag(os); }, "</class>\n"},
      {"string", [](std::ostream& os) { parameterTagString(os, "m_name", "abc"); },
       "<parameter name=\"m_name\" value=\"abc\"/>\n"},
      {"empty string", [](std::ostream& os) { parameterTagString(os, "m_name", ""); },
       "<parameter name=\"m_name\" value=\"\"/>\n"},
      {"C string", [](std::ostream& os) { parameterTagCString(os, "m_text", "on"); },
       "<parameter name=\"m_text\" value=\"on\"/>\n"},
      {"null C string", [](std::ostream& os) { parameterTagCString(os, "m_text", nullptr); },
       "<parameter name=\"m_text\" value=\"NULL\"/>\n"},
      {"string id", [](std::ostream& os) { parameterTagStringId(os, "m_flag", kav::sid::HIDDEN); },
       "<parameter name=\"m_flag\" value=\"hidden\"/>\n"},
      {"object reference", [](std::ostream& os) { parameterTagObjectReference(os, "m_pLink", "0xabc0"); },
       "<objectref name=\"m_pLink\" value=\"0xabc0\"/>\n"},
      {"hex 31", [](std::ostream& os) { parameterTagHex(os, "m_mask", 31); },
       "<parameter name=\"m_mask\" value=\"0x0000001F\"/>\n"},
      {"hex 0", [](std::ostream& os) { parameterTagHex(os, "m_mask", 0); },
       "<parameter name=\"m_mask\" value=\"0x00000000\"/>\n"},
      {"hex wider than 8 digits", [](std::ostream& os) { parameterTagHex(os, "m_mask", 0x1ABCDEF012ULL); },
       "<parameter name=\"m_mask\" value=\"0x1ABCDEF012\"/>\n"},
      {"decimal", [](std::ostream& os) { parameterTagDec(os, "m_count", 18446744073709551615ULL); },
       "<parameter name=\"m_count\" value=\"18446744073709551615\"/>\n"},
      {"byte dump", [&](std::ostream& os) { parameterTagDump(os, "m_pCache", bytes, sizeof bytes); },
       "<parameter name=\"m_pCache\" value=\"000aff7b\"/>\n"},
      {"empty byte dump", [&](std::ostream& os) { parameterTagDump(os, "m_pCache", bytes, 0); },
       "<parameter name=\"m_pCache\" value=\"\"/>\n"},
      {"vector", [](std::ostream& os) { parameterTagVector32(os, "m_values", kavstl::vector<int>({-1, 0, 7})); },
       "<parameter name=\"m_values\" value=\"{-1, 0, 7}\" />\n"},
      {"empty vector", [](std::ostream& os) { parameterTagVector32(os, "m_values", kavstl::vector<int>()); },
       "<parameter name=\"m_values\" value=\"{}\" />\n"},
      {"decimal vector",
       [](std::ostream& os) { parameterTagDecVector32(os, "m_ids", kavstl::vector<unsigned int>({16, 4294967295u})); },
       "<parameter name=\"m_ids\" value=\"{16, 4294967295}\" />\n"},
      {"hex vector",
       [](std::ostream& os) { parameterTagHexVector32(os, "m_ids", kavstl::vector<unsigned int>({16, 0x10000})); },
       "<parameter name=\"m_ids\" value=\"{0x00000010, 0x00010000}\" />\n"},
      {"hex array", [&](std::ostream& os) { parameterTagHexArray(os, "m_regs", hexes, 2); },
       "<parameter name=\"m_regs\" value=\"{0x0000001F, 0xDEADBEEF}\" />\n"},
      {"bool by name", [](std::ostream& os) { parameterTagBool(os, "isDeleted", false); },
       "<parameter name=\"isDeleted\" value=\"false\" />\n"},
      {"bool by id", [](std::ostream& os) { parameterTagBool(os, kav::sid::HIDDEN, true); },
       "<parameter name=\"hidden\" value=\"true\" />\n"},
      {"bool array", [&](std::ostream& os) { parameterTagBoolArray(os, "m_outputs", flags, 3); },
       "<parameter name=\"m_outputs\" value=\"true, false, true\" />\n"},
  };
  // A fresh stream per case keeps one writer's text out of the next case's comparison.
  for (const Case& c : cases) {
    std::ostringstream os;
    c.write(os);
    EXPECT_EQ(os.str(), c.expected) << c.what;
  }
}

// An ampersand, angle brackets and double quotes become entity references; tab, line feed and
// carriage return become numeric references; other control bytes, 0x7f among them, become '?'.
// Single quotes and plain text stay as they are.
TEST_F(DumpXmlTags, TextsXmlDoesNotAllowInAnAttributeAreReplaced) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"SteeringMode='On' a&b", "SteeringMode='On' a&amp;b"},
      {"<x>", "&lt;x&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {"bell\x07 esc\x1b del\x7f", "bell? esc? del?"},
      {"plain text 0x1F", "plain text 0x1F"},
  };
  // Each text is checked through the escaping function alone and then through a writer.
  for (const auto& c : cases) {
    EXPECT_EQ(xmlAttributeText(c.text), c.expected) << c.text;
    std::ostringstream os;
    // Passing the text as both name and value shows that both attributes are escaped, not just the
    // value.
    parameterTagString(os, c.text, c.text);
    EXPECT_EQ(os.str(), std::string("<parameter name=\"") + c.expected + "\" value=\"" + c.expected + "\"/>\n");
  }
  // Names of classes and instances come from string ids and pass the same way.
  std::ostringstream os;
  // Ids interned from names with special characters show that names looked up from ids, and the
  // pointer text, are escaped like any other attribute text.
  instanceStartTag(os, get_id_by_string("A<B>"), get_id_by_string("x&y"), "p\"q", 1);
  EXPECT_EQ(os.str(), "<instance className=\"A&lt;B&gt;\" instanceName=\"x&amp;y\" instancePointer=\"p&quot;q\" "
                      "instanceSize=\"1\">\n");
}

}  // namespace
