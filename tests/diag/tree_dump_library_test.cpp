// The XML dump of the whole tree of the started library on the default
// simulated machine, with both oscillator cards built: every class of the
// tree writes its part, and the document must stay well-formed.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kav/diag/DumpTree.h"
#include "kav/kav.h"
#include "kav/tree/config/StringToId.h"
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
    // One dump of the whole tree for every test.
    DumpTree* dumps = DumpTree::getInstance();
    ASSERT_TRUE(dumps->isEnabled()) << "the test environment names a ring";
    KavPtr<QueryBase> root = get_tree_root();
    ASSERT_TRUE(root != nullptr);
    s_name = dumps->dumpXml(KavPtr<const QueryBase>(root));
    const pugi::xml_parse_result r = s_doc.load_file(s_name.c_str());
    ASSERT_TRUE(r) << s_name << ": " << r.description() << " at offset " << r.offset;
  }
  static void TearDownTestSuite() {
    s_doc.reset();
    EXPECT_EQ(0, kav::stop());
  }

  // The instance elements of the tree (not those of the objects awaiting
  // deletion).
  static pugi::xpath_node_set treeInstances() { return s_doc.select_nodes("/system/kav-om//instance"); }

  // The class elements an instance holds for the levels of its class tree.
  static std::vector<std::string> levels(pugi::xml_node instance) {
    std::vector<std::string> names;
    for (pugi::xml_node c : instance.children("class")) names.push_back(c.attribute("className").value());
    return names;
  }

  static std::string s_name;
  static pugi::xml_document s_doc;
};

std::string TreeDumpOfTheLibrary::s_name;
pugi::xml_document TreeDumpOfTheLibrary::s_doc;

// Every object of the tree by the pointer text its instance element carries.
void collectObjects(const KavPtr<QueryBase>& node, std::map<std::string, KavPtr<QueryBase>>& objects) {
  objects[node.asString()] = node;
  for (const KavPtr<QueryBase>& child : node->getChildren()) collectObjects(child, objects);
  for (const KavPtr<QueryBase>& child : node->getHiddenChildren()) collectObjects(child, objects);
}

TEST_F(TreeDumpOfTheLibrary, WholeTreeIsAWellFormedDocument) {
  EXPECT_EQ(DumpTree::getInstance()->getLastFullXmlDumpName(), s_name);
  const pugi::xml_node top = s_doc.select_node("/system/kav-om/instance").node();
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(std::string(top.attribute("instanceSize").value()), std::to_string(get_tree_root()->getInstanceSize()));
  EXPECT_FALSE(s_doc.select_node("//instance[@className='OscillatorStatusHandler']").node().empty());
  EXPECT_GT(treeInstances().size(), 100u);
}

// An instance element holds one class element per level of its object's
// class tree, the most derived first and QueryBase last. The levels are
// taken from the object itself: every class the dump names as a level and
// the object is an instance of must be there, once, and no other.
TEST_F(TreeDumpOfTheLibrary, EveryInstanceHoldsOneClassElementPerLevel) {
  std::map<std::string, KavPtr<QueryBase>> objects;
  collectObjects(get_tree_root(), objects);
  std::set<std::string> allLevels;
  for (pugi::xpath_node n : treeInstances())
    for (const std::string& level : levels(n.node())) allLevels.insert(level);
  // Interfaces and bases without instances of their own are levels too.
  for (const char* level : {"AtomicBase", "PowerControllable", "LinkBase", "StateTableInterface", "HwaFactory"})
    EXPECT_EQ(allLevels.count(level), 1u) << level;

  std::set<std::string> classesSeen;
  for (pugi::xpath_node n : treeInstances()) {
    const pugi::xml_node instance = n.node();
    const std::string className = instance.attribute("className").value();
    SCOPED_TRACE(className + " " + instance.attribute("instanceName").value());
    const auto object = objects.find(instance.attribute("instancePointer").value());
    ASSERT_NE(object, objects.end()) << "an instance element names an object of the tree";
    const std::vector<std::string> names = levels(instance);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), className);
    EXPECT_EQ(names.back(), "QueryBase");
    std::vector<std::string> expected;
    for (const std::string& level : allLevels)
      if (object->second->isInstanceOf(get_id_by_string(level))) expected.push_back(level);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each level once";
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    classesSeen.insert(className);
  }
  // The machine's clock chips and RAM are part of the dumped tree.
  for (const char* c : {"CrcHwdIcs872Sxx", "PllHwdIcs842S02", "FanoutBufferHwdIcs852Sxx", "Ram", "RamHwdScratchpad"})
    EXPECT_EQ(classesSeen.count(c), 1u) << c;
}

// What a few classes write at their own level, on the machine as the start
// and the plug of both cards leave it (no selection, so the cards are
// deactivated and the sets in mode 0). A value "-> Class" is an object
// reference that must name an instance of that class in the same dump.
struct Row {
  const char* level;
  const char* name;
  const char* value;
};
struct Case {
  const char* className;
  const char* instanceName;  // the first such instance: card 0's for card objects
  std::vector<const char*> chain;
  std::vector<Row> rows;
};

const Case kCases[] = {
    {"Slot",
     "OscCardSlot1",
     {"Slot", "AtomicBase", "QueryBase"},
     {{"Slot", "m_slotId", "0x00000011"}, {"Slot", "m_configurationState", "2"}, {"QueryBase", "isDeleted", "false"}}},
    {"OscCardSet",
     "OscCardSetB",
     {"OscCardSet", "SlotRedundancyController", "AtomicBase", "QueryBase"},
     {{"OscCardSet", "m_oscCardSet", "0x00000020"},
      {"OscCardSet", "m_oscSetMode", "0x00000000"},
      {"OscCardSet", "m_oscCtrlSlot", "0x00000011"},
      {"OscCardSet", "m_cards[0x00000011].clockDomains", "1"},
      {"OscCardSet", "m_cards[0x00000011].fruStateTable", "-> FruStateTableSysRam"},
      {"OscCardSet", "m_pOscCtrl", "-> OscControl"},
      {"OscCardSet", "m_clockDomainRedundancyController", "-> ClockDomainRedundancyController"},
      {"SlotRedundancyController", "m_slotIds", "{0x00000011}"}}},
    {"PowerControl",
     "OscCardPower",
     {"PowerControl", "AtomicBase", "QueryBase"},
     {{"PowerControl", "m_powerSequenceFailed", "false"},
      {"PowerControl", "m_activateDeactivateSequence", "ENGINE_NONE"},
      {"PowerControl", "m_actionOnFail", "2"},
      {"PowerControl", "m_pContainer", "-> Container"},
      {"PowerControl", "m_pFruStateTable", "-> FruStateTableSysRam"},
      {"PowerControl", "m_elementMap[ClockPowerSequenceon]", "-> PowerSequence"}}},
    {"DynamicOscillatorHandler",
     "DynamicOscillatorHandler",
     {"DynamicOscillatorHandler", "PowerControllable", "AtomicBase", "QueryBase"},
     {{"DynamicOscillatorHandler", "m_componentReady", "true"},
      {"DynamicOscillatorHandler", "m_configComplete", "false"},
      {"DynamicOscillatorHandler", "m_debugMode", "false"},
      {"DynamicOscillatorHandler", "m_pOscCardSetA", "-> OscCardSet"},
      {"DynamicOscillatorHandler", "m_pOscCardSetB", "-> OscCardSet"},
      {"DynamicOscillatorHandler", "m_pRedundantStateTable", "-> RedundantStateTable"},
      {"DynamicOscillatorHandler", "m_previousOscCardSet", "0x00000000"}}},
    {"FruStateTableSysRam",
     "OscCardFruState",
     {"FruStateTableSysRam", "FruStateTable", "StateTableInterface", "AtomicBase", "QueryBase"},
     {{"FruStateTableSysRam", "m_scratchpad", "-> RamLink"},
      {"FruStateTableSysRam", "m_tableId", "FruStateTable"},
      {"FruStateTable", "ActivationState", "0"},
      {"FruStateTable", "FencedFlag", "false"},
      {"FruStateTable", "PowerFailFlag", "false"}}},
    {"Signal",
     "OscCardSupplyOn",
     {"Signal", "QueryBase"},
     {{"Signal", "m_switchId", "on"},
      {"Signal", "m_targetInstanceId", "OscCardSupply"},
      {"Signal", "m_ignoreError", "false"},
      {"QueryBase", "hidden", "true"}}},
    // The chip's I2C access is a part of its driver's level.
    {"CrcHwdIcs872Sxx",
     "OscCardCrcDevice",
     {"CrcHwdIcs872Sxx", "CrcHwdInterface", "PowerControllable", "AtomicBase", "QueryBase"},
     {{"CrcHwdIcs872Sxx", "m_numOutputControlBits", "9"},
      {"CrcHwdIcs872Sxx", "DeviceAddress", "0x000000B0"},
      {"CrcHwdIcs872Sxx", "m_supplyVoltage", "OscCardSupply"}}},
    {"PllHwdInterfaceLink",
     "OscCardClockDomainPllLink",
     {"PllHwdInterfaceLink", "LinkBase", "QueryBase"},
     {{"PllHwdInterfaceLink", "m_target", "-> PllHwdIcs842S02"},
      {"LinkBase", "m_scopeId", "ScopeContainer"},
      {"LinkBase", "m_targetInstanceName", "OscCardPll"},
      {"LinkBase", "m_container", "-> Container"}}},
};

TEST_F(TreeDumpOfTheLibrary, ClassesWriteTheirFieldsAtTheirLevel) {
  std::map<std::string, std::string> classOfPointer;
  for (pugi::xpath_node n : treeInstances())
    classOfPointer[n.node().attribute("instancePointer").value()] = n.node().attribute("className").value();

  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.className) + " " + c.instanceName);
    pugi::xml_node instance;
    for (pugi::xpath_node n : treeInstances()) {
      if (std::string(n.node().attribute("className").value()) == c.className &&
          std::string(n.node().attribute("instanceName").value()) == c.instanceName) {
        instance = n.node();
        break;
      }
    }
    ASSERT_FALSE(instance.empty());
    EXPECT_EQ(levels(instance), std::vector<std::string>(c.chain.begin(), c.chain.end()));
    for (const Row& row : c.rows) {
      SCOPED_TRACE(std::string(row.level) + " " + row.name);
      const pugi::xml_node level = instance.find_child_by_attribute("class", "className", row.level);
      ASSERT_FALSE(level.empty());
      const std::string value = row.value;
      if (value.compare(0, 3, "-> ") == 0) {
        const pugi::xml_node ref = level.find_child_by_attribute("objectref", "name", row.name);
        ASSERT_FALSE(ref.empty());
        const auto target = classOfPointer.find(ref.attribute("value").value());
        ASSERT_NE(target, classOfPointer.end()) << ref.attribute("value").value();
        EXPECT_EQ(target->second, value.substr(3));
      } else {
        // Parts of a level (the chip's I2C access) are nested class elements.
        const pugi::xml_node p = level.find_node([&](pugi::xml_node n) {
          return std::string(n.name()) == "parameter" && std::string(n.attribute("name").value()) == row.name;
        });
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(std::string(p.attribute("value").value()), value);
      }
    }
  }
}

}  // namespace
