// The tree builder: objects in document order through their factories,
// attributes before linking, skipped subtrees, and the failures of single
// elements (the siblings are still built) and of the whole build.
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "kav/runtime/GarbageCollector.h"
#include "kav/tree/config/AttributeInfo.h"
#include "kav/tree/config/BinaryReaderNode.h"
#include "kav/tree/config/BuildBase.h"
#include "kav/tree/objects/Container.h"
#include "kav/tree/objects/Facade.h"
#include "kav/tree/config/Factories.h"
#include "kav/tree/objects/QueryBase.h"
#include "kav/tree/config/StringIds.h"
#include "kav/tree/config/StringToId.h"
#include "kav/tree/config/dyn_func_call.h"
#include "tests/diag/TestConfig.h"

namespace {

// Every Probe records its instance name, its parent's name and whether it
// saw the context node when it gets its attributes; "fail" makes it refuse them.
struct ProbeCall {
  std::string name;
  std::string parent;
  // The file attributes the build was given; BuildsObjectsInDocumentOrder compares it by address
  // with the context node passed to buildTree.
  const BinaryReaderNode* context;
};
// A function-local static, so records outlive each Probe; SetUp clears it before every test and
// FailedBuilds before each case.
std::vector<ProbeCall>& probeCalls() {
  static std::vector<ProbeCall> calls;
  return calls;
}

// Runs the base setAttributes first, then records the call, then overrides the base result with
// 0x7001 when its own element carries a "fail" attribute.
class Probe : public QueryBase {
 public:
  BaseErrorData setAttributes(const AttributeInfo& info) override {
    BaseErrorData rc = QueryBase::setAttributes(info);
    const BinaryReaderNode* local = info.getLocalAttributes();
    QueryBase* parent = info.getParent();
    // The parent is the object already built for the enclosing element; the name is empty only
    // when info has no parent.
    probeCalls().push_back(ProbeCall{get_string_by_id(getInstanceId()),
                                     parent != nullptr ? get_string_by_id(parent->getInstanceId()) : "",
                                     info.getFileAttributes()});
    kavstl::string fail;
    // Only presence counts: getAttributeValue returns 0 when found, so any value of "fail"
    // refuses.
    if (local->getAttributeValue("fail", fail, true) == 0) rc = 0x7001;
    return rc;
  }
};

// Registered under "createProbe"; both arguments are ignored and the new Probe is handed back
// through its build interface.
BuildBase* createProbe(void*, BaseErrorData&) { return (new Probe())->getBuildInterface(); }

std::string name(const KavPtr<QueryBase>& node) { return get_string_by_id(node->getInstanceId()); }

// Space-separated instance names of the direct children in getChildren order; a leaf gives an
// empty string.
std::string childNames(QueryBase* node) {
  std::string s;
  for (const KavPtr<QueryBase>& c : node->getChildren()) s += (s.empty() ? "" : " ") + name(c);
  return s;
}

class FacadeTest : public ::testing::Test {
 protected:
  // Registered once for the suite; addTree takes the main type, the name of the top element, the
  // parse name and the XML, and addMainType takes a file list keyed by sub type.
  static void SetUpTestSuite() {
    TestConfig& config = TestConfig::instance();
    registerTreeFactory("createProbe", &createProbe);
    // "other" sits beside Top and is never built. Below Top, noClass, noLibrary and unknown fail
    // alone, skip="true" drops its subtree while skip="TRUE" does not, and bad refuses so underBad
    // is never built.
    config.addTree("FacadeMain", "Top", "TopParse", R"(<FacadeMain>
  <Other class="Container" library="libquib.so" instanceName="other"/>
  <Top class="Container" library="libquib.so" instanceName="TopName">
    <A class="Probe" library="libquib.so" instanceName="a"/>
    <NoClass library="libquib.so" instanceName="noClass"/>
    <NoLibrary class="Probe" instanceName="noLibrary"/>
    <Unknown class="NoSuchClass" library="libquib.so" instanceName="unknown"/>
    <Skipped class="Probe" library="libquib.so" instanceName="skipped" skip="true">
      <UnderSkipped class="Probe" library="libquib.so" instanceName="underSkipped"/>
    </Skipped>
    <NotSkipped class="Probe" library="libquib.so" instanceName="notSkipped" skip="TRUE"/>
    <Bad class="Probe" library="libquib.so" instanceName="bad" fail="yes">
      <UnderBad class="Probe" library="libquib.so" instanceName="underBad"/>
    </Bad>
    <B class="Probe" library="libquib.so" instanceName="b">
      <B1 class="Probe" library="libquib.so" instanceName="b1"/>
      <B2 class="Probe" library="libquib.so" instanceName="b2">
        <B21 class="Probe" library="libquib.so" instanceName="b21"/>
      </B2>
    </B>
  </Top>
</FacadeMain>)");
    // An empty parse name, used by EmptyParseNameKeepsTheInstanceNameOfTheAttributes.
    config.addTree("FacadeNoParseName", "Top", "",
                   R"(<R><Top class="Container" library="libquib.so" instanceName="OwnName"/></R>)");
    config.addTree("FacadeExisting", "Top", "",
                   R"(<R><Top class="NoSuchClass" library="libquib.so" instanceName="Given">
                        <C class="Probe" library="libquib.so" instanceName="c"/></Top></R>)");
    config.addTree("FacadeTopWithoutClass", "Top", "", R"(<R><Top library="libquib.so"/></R>)");
    config.addTree("FacadeTopWithoutLibrary", "Top", "", R"(<R><Top class="Container"/></R>)");
    config.addTree("FacadeTopUnknown", "Top", "", R"(<R><Top class="NoSuchClass" library="libquib.so"/></R>)");
    config.addTree("FacadeTopRefuses", "Top", "",
                   R"(<R><Top class="Probe" library="libquib.so" instanceName="refuses" fail="yes">
                        <C class="Probe" library="libquib.so" instanceName="neverBuilt"/></Top></R>)");
    // The top element must be a direct child of the root.
    config.addTree("FacadeNoTop", "Top", "",
                   R"(<R><Other class="Container" library="libquib.so"><Top class="Container" library="libquib.so"/></Other></R>)");
    // The listed file does not exist, which FailedBuilds expects to end in 0x7140.
    config.addMainType("FacadeMissingFile", "Top", "", {{"Any", "NoSuchFile.bin"}});
    // Only sub type "7" is listed, so asking for "8" fails with 0x7142.
    config.addMainType("FacadeSubTypes", "Top", "", {{"7", "FacadeNoParseName.bin"}});
  }
  // Unregistering restores the factory list that FactoriesAreFoundByName walks.
  static void TearDownTestSuite() { unregisterTreeFactory("createProbe"); }
  void SetUp() override { probeCalls().clear(); }
};

TEST_F(FacadeTest, BuildsObjectsInDocumentOrder) {
  BinaryReaderNode context(false);
  Facade facade;
  BuildBase* top = nullptr;
  // The context node is passed through, and every Probe must see the same address.
  BaseErrorData rc = facade.buildTree("FacadeMain", "0", &top, &context);
  // The failures of single elements do not reach the caller.
  EXPECT_EQ(rc, 0u) << rc.getErrorBuffer();
  ASSERT_NE(top, nullptr);
  QueryBase* root = top->getQueryBase();
  EXPECT_TRUE(root->isInstanceOf(Container::staticGetClassId()));
  // The parse name of the file list names the top object.
  EXPECT_EQ(get_string_by_id(root->getInstanceId()), "TopParse");
  EXPECT_TRUE(root->isRoot());

  // Skipped and failed elements are missing, their siblings are there.
  EXPECT_EQ(childNames(root), "a notSkipped b");
  // b is Top's last child in the document, so it comes last.
  KavPtr<QueryBase> b = root->getChildren().back();
  EXPECT_EQ(childNames(b.operator->()), "b1 b2");
  EXPECT_EQ(childNames(b->getChildren().back().operator->()), "b21");
  EXPECT_EQ(b->getParent().operator->(), root);

  // Attributes in document order, each before its children, every one with
  // its parent and the context node; nothing below a refused object.
  std::string order;
  for (const ProbeCall& c : probeCalls()) {
    order += c.name + "<" + c.parent + " ";
    EXPECT_EQ(c.context, &context) << c.name;
  }
  // bad appears because its attributes are recorded before it refuses, but underBad does not, and
  // skipped never reaches setAttributes.
  EXPECT_EQ(order, "a<TopParse notSkipped<TopParse bad<TopParse b<TopParse b1<b b2<b b21<b2 ");
}

// top already points at a Container, so NoSuchClass is never looked up; only the attributes
// (instanceName "Given") and the children are applied to it.
TEST_F(FacadeTest, ExistingTopGetsAttributesAndChildrenOnly) {
  Container* given = new Container(KavPtr<QueryBase>());
  BuildBase* top = given->getBuildInterface();
  Facade facade;
  BaseErrorData rc = facade.buildTree("FacadeExisting", "0", &top, nullptr);
  // The top element's class is not used: no factory is looked up for it.
  EXPECT_EQ(rc, 0u) << rc.getErrorBuffer();
  EXPECT_EQ(top, given->getBuildInterface());
  EXPECT_EQ(get_string_by_id(given->getInstanceId()), "Given");
  EXPECT_EQ(childNames(given), "c");
}

TEST_F(FacadeTest, EmptyParseNameKeepsTheInstanceNameOfTheAttributes) {
  for (const char* subType : {"0", "7"}) {
    SCOPED_TRACE(subType);
    Facade facade;
    BuildBase* top = nullptr;
    // FacadeSubTypes lists FacadeNoParseName.bin under sub type 7, so both loops read the same
    // tree by different routes.
    const char* mainType = std::string(subType) == "7" ? "FacadeSubTypes" : "FacadeNoParseName";
    ASSERT_EQ(facade.buildTree(mainType, subType, &top, nullptr), 0u);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(get_string_by_id(top->getQueryBase()->getInstanceId()), "OwnName");
  }
}

TEST_F(FacadeTest, FailedBuilds) {
  struct Case {
    const char* mainType;
    const char* subType;
    unsigned int rc;
  };
  // FacadeTopUnknown gives 0x7150, the same code callFunctionInLibrary gives for a missing
  // factory; FacadeTopRefuses passes on the Probe's own 0x7001.
  const Case cases[] = {
      {"FacadeMissingFile", "0", 0x7140},       {"NoSuchMainType", "0", 0x7141},
      {"FacadeSubTypes", "8", 0x7142},          {"FacadeNoTop", "0", 0x7148},
      {"FacadeTopWithoutClass", "0", 0x7144},   {"FacadeTopWithoutLibrary", "0", 0x7143},
      {"FacadeTopUnknown", "0", 0x7150},        {"FacadeTopRefuses", "0", 0x7001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mainType);
    probeCalls().clear();
    Facade facade;
    BuildBase* top = nullptr;
    BaseErrorData rc = facade.buildTree(c.mainType, c.subType, &top, nullptr);
    // The comparison leaves out the log flag, which a logged error may carry.
    EXPECT_EQ(rc.getRcWithoutLogFlag(), c.rc);
    EXPECT_EQ(top, nullptr);
    // Logged as an internal error.
    EXPECT_NE(std::string(rc.getErrorBuffer()).find("Microcode Error!"), std::string::npos) << rc.getErrorBuffer();
  }
  // The refusing top object was made but none of its children.
  ASSERT_EQ(probeCalls().size(), 1u);
  EXPECT_EQ(probeCalls()[0].name, "refuses");
}

// Calls makeChildren directly on a hand-built tree: the refused child is not attached, the parent
// stays a leaf, and exactly one delete request is added.
TEST_F(FacadeTest, RefusedObjectsGoToTheGarbageCollector) {
  Facade facade;
  BinaryReaderNode* root = new BinaryReaderNode(false);
  BinaryReaderNode* bad = new BinaryReaderNode(false);
  bad->setName("Bad");
  bad->addAttribute(get_string_by_id(kav::sid::CLASS_NAME), "Probe");
  bad->addAttribute(get_string_by_id(kav::sid::LIBRARY_NAME), "libquib.so");
  bad->addAttribute("fail", "yes");
  root->addChild(bad);
  Container* parent = new Container(KavPtr<QueryBase>());
  // Counting before the call keeps requests left pending by earlier tests out of the check.
  unsigned int pending = GarbageCollector::getInstance()->getNumberOfDeleteRequests();
  BaseErrorData rc = facade.makeChildren(root, nullptr, parent->getBuildInterface());
  EXPECT_EQ(rc, 0x7001u);
  EXPECT_TRUE(parent->isLeaf());
  EXPECT_EQ(GarbageCollector::getInstance()->getNumberOfDeleteRequests(), pending + 1);
  delete root;
}

TEST_F(FacadeTest, FactoriesAreFoundByName) {
  BaseErrorData rc;
  // The name matches no shown library file, yet loading succeeds with rc 0, and the factories
  // below are found by name through the returned handle.
  void* handle = loadLibrary("libwhatever.so", rc);
  EXPECT_EQ(rc, 0u);
  ASSERT_NE(handle, nullptr);
  BuildBase* made = callFunctionInLibrary<BuildBase*, void*>(handle, "createContainer", nullptr, rc);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->getQueryBase()->isInstanceOf(Container::staticGetClassId()));
  EXPECT_TRUE(made->getQueryBase()->isRoot());

  BaseErrorData missing;
  BuildBase* none = callFunctionInLibrary<BuildBase*, void*>(handle, "createNoSuchClass", nullptr, missing);
  EXPECT_EQ(none, nullptr);
  // An unknown factory name gives a null object and 0x7150, with the function name in the error
  // text.
  EXPECT_EQ(missing, 0x7150u);
  EXPECT_NE(std::string(missing.getErrorBuffer()).find("callFunctionInLibrary failed for function <createNoSuchClass>"),
            std::string::npos);
  // Every listed factory makes an object of its own class.
  for (const kavstl::string& f : getTreeFactoryNames()) {
    SCOPED_TRACE(f);
    BaseErrorData r;
    BuildBase* obj = callFunctionInLibrary<BuildBase*, void*>(handle, f, nullptr, r);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(r, 0u);
    // Each object's QueryBase must lead back to the same build interface.
    EXPECT_EQ(obj->getQueryBase()->getBuildInterface(), obj);
    // Probe has no class id of its own, so its check is skipped; for the rest substr(6) drops
    // "create", turning "createContainer" into "Container".
    if (f != "createProbe") {
      EXPECT_EQ(get_string_by_id(obj->getQueryBase()->getClassId()), f.substr(6));
    }
  }
  // A name already on the list cannot be registered again, and registerTreeFactory returns false.
  EXPECT_FALSE(registerTreeFactory("createContainer", &createProbe));
}

// The factories of the list are found in every program, also where the
// library is linked statically and the program never names a class: each
// class the configuration files name must be on the list.
TEST_F(FacadeTest, EveryClassOfTheConfigurationHasAListedFactory) {
  const char* source = std::getenv("QUIB_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string folder = std::string(source) + "/config";
  std::set<std::string> classes;
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr) << folder;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Only names ending in ".xml" are read; a name shorter than four characters cannot end that
    // way and is skipped.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0) continue;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((folder + "/" + name).c_str())) << name;
    // Every element anywhere in the document that has a class attribute counts, whatever its
    // depth.
    for (pugi::xpath_node n : doc.select_nodes("//*[@class]")) classes.insert(n.node().attribute("class").value());
  }
  closedir(dir);
  // Makes sure the scan really read the configuration, not an empty or wrong folder.
  EXPECT_GT(classes.size(), 40u);
  // The factory name is "create" followed by the class, so class Container needs createContainer.
  for (const std::string& c : classes) EXPECT_NE(findTreeFactory("create" + c), nullptr) << c;
}

// Builds from the real configuration: the top object must be named IpDomain and must have
// children.
TEST_F(FacadeTest, BaseDomainTreeOfTheConfiguration) {
  Facade facade;
  BuildBase* top = nullptr;
  BaseErrorData rc = facade.buildTree("IpDomainRoot", "0", &top, nullptr);
  EXPECT_EQ(rc, 0u) << rc.getErrorBuffer();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(get_string_by_id(top->getQueryBase()->getInstanceId()), "IpDomain");
  EXPECT_FALSE(top->getQueryBase()->isLeaf());
}

}  // namespace
