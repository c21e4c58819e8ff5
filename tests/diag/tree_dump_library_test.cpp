// The XML dump of the whole tree of the started library on the default
// simulated machine, with both oscillator cards built: every class of the
// tree writes its part, and the document must stay well-formed.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "kav/diag/DumpTree.h"
#include "kav/kav.h"
#include "kav/tree/objects/TreeRoot.h"
#include "tests/e2e/E2eSupport.h"

using namespace e2e;

namespace {

class TreeDumpOfTheLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0, kav::start(kav::PHE_Domain, true));
    ASSERT_EQ(0, kav::send_card_plug(kCard0, kav::e_Plugged_Functional));
    ASSERT_EQ(0, kav::send_card_plug(kCard1, kav::e_Plugged_Functional));
    ASSERT_TRUE(waitFor([] { return configured(kCard0) && configured(kCard1); }));
  }
  static void TearDownTestSuite() { EXPECT_EQ(0, kav::stop()); }
};

TEST_F(TreeDumpOfTheLibrary, WholeTreeIsAWellFormedDocument) {
  DumpTree* dumps = DumpTree::getInstance();
  ASSERT_TRUE(dumps->isEnabled()) << "the test environment names a ring";
  KavPtr<QueryBase> root = get_tree_root();
  ASSERT_TRUE(root != nullptr);
  const std::string name = dumps->dumpXml(KavPtr<const QueryBase>(root));
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(dumps->getLastFullXmlDumpName(), name);

  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_file(name.c_str());
  ASSERT_TRUE(r) << name << ": " << r.description() << " at offset " << r.offset;
  const pugi::xml_node top = doc.select_node("/system/kav-om/instance").node();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(std::string(top.attribute("instanceSize").value()), std::to_string(root->getInstanceSize()));
  EXPECT_FALSE(doc.select_node("//instance[@className='OscillatorStatusHandler']").node().empty());

  // Every instance ends with the QueryBase level, after one class element
  // per level of its class chain.
  size_t instances = 0;
  for (pugi::xpath_node n : doc.select_nodes("/system/kav-om//instance")) {
    ++instances;
    pugi::xml_node lastClass;
    for (pugi::xml_node c : n.node().children("class")) lastClass = c;
    EXPECT_STREQ(lastClass.attribute("className").value(), "QueryBase")
        << n.node().attribute("className").value() << " " << n.node().attribute("instanceName").value();
  }
  EXPECT_GT(instances, 100u);
}

}  // namespace
