// The XML tree dump: the ring of files named by KVOM_DUMPXML_FILENAME and
// KVOM_DUMPXML_FILECOUNT, the document written for a subtree, concurrent
// dumps, dumps through error values, and a program without the variables.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kav/diag/DumpTree.h"
#include "kav/tree/errors/ErrorData.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceRecorder.h"
#include "tests/tree/TreeTestNodes.h"
#include "tests/diag/TestConfig.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

class DumpTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TestConfig::instance(); }
  void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }
  void TearDown() override { DumpTree::destroyInstance(); }

  // A fresh instance on a ring of `count` files "<dir>/base<i>.xml".
  DumpTree* ring(const std::string& count) {
    DumpTree::destroyInstance();
    setenv("KVOM_DUMPXML_FILENAME", base().c_str(), 1);
    setenv("KVOM_DUMPXML_FILECOUNT", count.c_str(), 1);
    return DumpTree::getInstance();
  }
  std::string base() const { return m_dir.path() + "/base"; }
  std::string file(const std::string& number) const { return base() + number + ".xml"; }

  testsupport::TempDir m_dir{"quib-dump-tree"};
};

// A parsed document; a test failure when it is not well-formed.
::testing::AssertionResult parse(pugi::xml_document& doc, const std::string& path) {
  const pugi::xml_parse_result r = doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration);
  if (!r) return ::testing::AssertionFailure() << path << ": " << r.description() << " at " << r.offset;
  return ::testing::AssertionSuccess();
}

TEST_F(DumpTreeTest, FourDumpsOnARingOfThreeComeBackToTheFirstFile) {
  DumpTree* dumps = ring("3");
  TestAtomic root("root");
  const std::vector<std::string> expected = {file("1"), file("2"), file("3"), file("1")};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    root.setDeletedSlotId(static_cast<unsigned int>(i + 1));
    EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), expected[i]);
  }
  // The fourth dump overwrote the first file.
  pugi::xml_document doc;
  ASSERT_TRUE(parse(doc, file("1")));
  EXPECT_STREQ(doc.select_node("//parameter[@name='m_deletedSlotId']").node().attribute("value").value(),
               "0x00000004");
  EXPECT_FALSE(exists(file("4")));
}

TEST_F(DumpTreeTest, NumbersAreAsWideAsTheCount) {
  const struct {
    const char* count;
    std::vector<std::string> first;
    std::string last;
  } cases[] = {
      {"10", {"01", "02", "03"}, "10"},
      {"3", {"1", "2"}, "3"},
      {"100", {"001", "002"}, "100"},
  };
  for (const auto& c : cases) {
    DumpTree* dumps = ring(c.count);
    std::vector<std::string> names;
    const int n = std::atoi(c.count);
    for (int i = 0; i < n; ++i) names.push_back(dumps->lockFilename());
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(names[i], file(c.first[i])) << c.count;
    EXPECT_EQ(names.back(), file(c.last)) << c.count;
    // A name given back comes last in the ring.
    dumps->unlockFilename(names[1]);
    EXPECT_EQ(dumps->lockFilename(), names[1]);
    for (const std::string& name : names) dumps->unlockFilename(name);
  }
}

TEST_F(DumpTreeTest, NullRootTakesANameAndLeavesItsFileAlone) {
  DumpTree* dumps = ring("3");
  const std::string first = dumps->dumpXml(KavPtr<const QueryBase>());
  EXPECT_EQ(first, file("1"));
  EXPECT_FALSE(exists(first));
  {
    std::ofstream f(file("2"));
    f << "earlier dump";
  }
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>()), file("2"));
  EXPECT_EQ(readFile(file("2")), "earlier dump");
  // The names went back to the ring: more null dumps than files do not
  // wait, and the ring goes on in order.
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>()), file("3"));
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>()), file("1"));
  TestAtomic root("root");
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), file("2"));
  EXPECT_NE(readFile(file("2")), "earlier dump");
  EXPECT_FALSE(exists(file("1")));
}

void writeFirstPart(std::ostream& os) { os << "<first/>\n"; }
void writeSecondPart(std::ostream& os) { os << "<second n=\"2\"/>\n"; }

TEST_F(DumpTreeTest, DocumentHoldsTheSystemTheSubtreeAndTheRegisteredParts) {
  DumpTree* dumps = ring("2");
  dumps->registerForDumpXml(&writeFirstPart);
  dumps->registerForDumpXml(&writeSecondPart);
  dumps->registerForDumpXml(nullptr);
  TestAtomic root("root");
  TestLeaf child("child");
  TestNode odd("a&b<c>\"d\"");
  TestNode ghost("ghost");
  ghost.setHidden(true);
  link(&root, &ghost);  // hidden children come after the visible ones
  link(&root, &child);
  link(&child, &odd);
  const std::string name = dumps->dumpXml(KavPtr<const QueryBase>(&root));
  ASSERT_EQ(name, file("1"));
  EXPECT_EQ(dumps->getLastFullXmlDumpName(), name);

  const std::string text = readFile(name);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<system xmlns:xsi="
                       "\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"kavdump.xsd\">\n"
                       "<class className=\"SystemInfo\">\n"
                       "<parameter name=\"CodeVersion\" value=\"libquib 0.1\"/>\n"
                       "<parameter name=\"CageId\" value=\"0x00000000\"/>\n"
                       "<parameter name=\"NodeId\" value=\"0x00000000\"/>\n"
                       "<parameter name=\"Side\" value=\"0x00000000\"/>\n"
                       "</class>\n<kav-om>\n<instance className=\"TestAtomic\" instanceName=\"root\" ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("</kav-om>\n<kav-af>\n<first/>\n<second n=\"2\"/>\n</kav-af>\n</system>\n"), std::string::npos)
      << text;

  pugi::xml_document doc;
  ASSERT_TRUE(parse(doc, name)) << text;
  const pugi::xml_node om = doc.child("system").child("kav-om");
  const pugi::xml_node top = om.child("instance");
  EXPECT_STREQ(top.attribute("instancePointer").value(), KavPtr<const QueryBase>(&root).asString().c_str());
  EXPECT_EQ(top.attribute("instanceSize").as_uint(), root.getInstanceSize());
  // The test class writes no level of its own: AtomicBase's (empty), then
  // QueryBase's.
  std::vector<std::string> levels;
  for (pugi::xml_node c : top.children("class")) levels.push_back(c.attribute("className").value());
  EXPECT_EQ(levels, (std::vector<std::string>{"AtomicBase", "QueryBase"}));
  const pugi::xml_node base = top.find_child_by_attribute("class", "className", "QueryBase");
  // hidden, isDeleted, m_referenceCount; no m_deletedSlotId while it is 0.
  std::vector<std::string> parameters;
  for (pugi::xml_node p : base.children("parameter")) parameters.push_back(p.attribute("name").value());
  EXPECT_EQ(parameters, (std::vector<std::string>{"hidden", "isDeleted", "m_referenceCount"}));
  std::vector<std::string> children;
  for (pugi::xml_node i : top.children("instance"))
    children.push_back(std::string(i.attribute("className").value()) + ":" + i.attribute("instanceName").value());
  EXPECT_EQ(children, (std::vector<std::string>{"TestLeaf:child", "TestNode:ghost"}));
  EXPECT_STREQ(top.find_child_by_attribute("instance", "instanceName", "ghost")
                   .child("class")
                   .find_child_by_attribute("parameter", "name", "hidden")
                   .attribute("value")
                   .value(),
               "true");
  // A name XML does not allow as it is reads back unchanged.
  EXPECT_FALSE(top.find_child_by_attribute("instance", "instanceName", "child")
                   .find_child_by_attribute("instance", "instanceName", "a&b<c>\"d\"")
                   .empty());

  child.removeChild(KavPtr<QueryBase>(&odd));
  root.removeChild(KavPtr<QueryBase>(&child));
  root.removeChild(KavPtr<QueryBase>(&ghost));
}

TEST_F(DumpTreeTest, OnlyADumpOfATreeRootIsAFullDump) {
  DumpTree* dumps = ring("3");
  TestAtomic root("root");
  TestNode child("child");
  link(&root, &child);
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), file("1"));
  EXPECT_EQ(dumps->getLastFullXmlDumpName(), file("1"));
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&child)), file("2"));
  EXPECT_EQ(dumps->getLastFullXmlDumpName(), file("1"));
  // The function form writes nothing and takes no name.
  EXPECT_EQ(dumps->dumpXml(&writeFirstPart), "stub");
  EXPECT_EQ(dumps->lockFilename(), file("3"));
  root.removeChild(KavPtr<QueryBase>(&child));
}

TEST_F(DumpTreeTest, AFileThatCannotBeWrittenGivesNoNameAndItsNameGoesBack) {
  DumpTree::destroyInstance();
  const std::string missing = m_dir.path() + "/no-such-folder/base";
  setenv("KVOM_DUMPXML_FILENAME", missing.c_str(), 1);
  setenv("KVOM_DUMPXML_FILECOUNT", "2", 1);
  DumpTree* dumps = DumpTree::getInstance();
  TestAtomic root("root");
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), "");
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), "");
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), "");
  EXPECT_TRUE(dumps->getLastFullXmlDumpName().empty());
  EXPECT_EQ(dumps->lockFilename(), missing + "2.xml");
}

TEST_F(DumpTreeTest, ASubtreeWithoutMutexOwnerIsNotDumped) {
  // Its objects would lock through an AtomicBase above them: a subtree
  // being built or taken apart has none, and locking would end the process.
  DumpTree* dumps = ring("2");
  TestNode detached("detached");
  TestAtomic inner("inner");
  TestNode below("below");
  link(&detached, &inner);
  link(&inner, &below);
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&detached)), "");
  EXPECT_FALSE(exists(file("1")));
  // Below an AtomicBase the subtree is dumped; the name went back.
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&below)), file("2"));
  EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&inner)), file("1"));
  inner.removeChild(KavPtr<QueryBase>(&below));
  detached.removeChild(KavPtr<QueryBase>(&inner));
}

TEST_F(DumpTreeTest, DeleteTmpfileRemovesTheFileAndFreesTheName) {
  DumpTree* dumps = ring("2");
  const std::string name = dumps->lockFilename();
  { std::ofstream(name) << "x"; }
  dumps->deleteTmpfile(name);
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(dumps->lockFilename(), file("2"));
  EXPECT_EQ(dumps->lockFilename(), name);
}

// Threads inside a registered part at the same time.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};
void slowPart(std::ostream& os) {
  const int now = ++g_inside;
  int most = g_mostInside.load();
  while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  --g_inside;
  os << "<slow/>\n";
}

TEST_F(DumpTreeTest, ConcurrentDumpsEachWriteTheirOwnFile) {
  // Eight dumps on a ring of eight: every name once, each file holding the
  // subtree of the thread that took it.
  DumpTree* dumps = ring("8");
  dumps->registerForDumpXml(&slowPart);
  const int kThreads = 4;
  const int kDumpsEach = 2;
  TestAtomic r0("thread0"), r1("thread1"), r2("thread2"), r3("thread3");
  const std::vector<TestAtomic*> roots = {&r0, &r1, &r2, &r3};
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kDumpsEach; ++i) names[t].push_back(dumps->dumpXml(KavPtr<const QueryBase>(roots[t])));
    });
  for (std::thread& th : threads) th.join();
  std::set<std::string> all;
  for (int t = 0; t < kThreads; ++t) {
    for (const std::string& name : names[t]) {
      all.insert(name);
      pugi::xml_document doc;
      ASSERT_TRUE(parse(doc, name));
      EXPECT_STREQ(doc.select_node("/system/kav-om/instance").node().attribute("instanceName").value(),
                   ("thread" + std::to_string(t)).c_str());
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDumpsEach));

  // More requests than files: at most two dumps are written at a time, the
  // others wait for a name.
  dumps = ring("2");
  dumps->registerForDumpXml(&slowPart);
  g_mostInside = 0;
  threads.clear();
  std::vector<std::string> last(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) last[t] = dumps->dumpXml(KavPtr<const QueryBase>(roots[t]));
    });
  for (std::thread& th : threads) th.join();
  EXPECT_LE(g_mostInside.load(), 2);
  for (const std::string& name : last) EXPECT_TRUE(name == file("1") || name == file("2")) << name;
}

// A dump asked for while this thread writes one (an error logged by a
// read the dump makes): on a ring of one file it would wait for ever for the
// name its own thread holds. It gives no name; the outer dump is written.
const QueryBase* g_nestedRoot = nullptr;
std::string g_nestedName = "unset";
void partThatDumpsAgain(std::ostream& os) {
  g_nestedName = DumpTree::getInstance()->dumpXml(KavPtr<const QueryBase>(g_nestedRoot));
  os << "<nested/>" << std::endl;
}

TEST_F(DumpTreeTest, ADumpAskedForWhileThisThreadDumpsIsNotWritten) {
  DumpTree* dumps = ring("1");
  dumps->registerForDumpXml(&partThatDumpsAgain);
  TestAtomic root("root");
  g_nestedRoot = &root;
  testsupport::TraceRecorder recorder({"DumpTree::dumpXml requested while"});
  const std::string name = dumps->dumpXml(KavPtr<const QueryBase>(&root));
  EXPECT_EQ(name, file("1"));
  EXPECT_EQ(g_nestedName, "");
  EXPECT_EQ(recorder.records().size(), 1u);
  pugi::xml_document doc;
  ASSERT_TRUE(parse(doc, name));
  EXPECT_TRUE(doc.select_node("/system/kav-af/nested"));
  // The name went back: the next dump, on another thread too, gets it.
  std::string next;
  std::thread([&] { next = dumps->dumpXml(KavPtr<const QueryBase>(&root)); }).join();
  EXPECT_EQ(next, file("1"));
}

TEST_F(DumpTreeTest, ErrorValuesDumpThroughTheRing) {
  DumpTree* dumps = ring("3");
  TestAtomic root("root");
  ErrorData e(BaseErrorData::NO_OVERWRITE, 0x7002);
  EXPECT_EQ(e.getDumpTree(KavPtr<const QueryBase>(&root)), file("1"));
  EXPECT_EQ(e.getDumpTree(KavPtr<const QueryBase>()), "");
  EXPECT_EQ(e.getDumpTree(&writeFirstPart), "stub");
  EXPECT_EQ(e.getDumpTree(static_cast<void (*)(std::ostream&)>(nullptr)), "");
  // Logging with a dump root writes the dump (the next file).
  e.logSynchron("", "", KavPtr<const QueryBase>(&root), KavPtr<const QueryBase>(&root));
  EXPECT_TRUE(exists(file("2")));
  EXPECT_EQ(dumps->lockFilename(), file("3"));
}

TEST_F(DumpTreeTest, WithoutTheVariablesNothingIsDumpedAndTheProgramGoesOn) {
  TestAtomic root("root");
  const struct {
    const char* base;
    const char* count;
  } cases[] = {
      {nullptr, nullptr}, {"set", nullptr}, {nullptr, "3"}, {"", "3"},
      {"set", "0"},       {"set", "abc"},   {"set", "-1"},  {"set", "3x"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.base ? c.base : "(unset)") + " / " + (c.count ? c.count : "(unset)");
    DumpTree::destroyInstance();
    if (c.base != nullptr)
      setenv("KVOM_DUMPXML_FILENAME", std::string(c.base).empty() ? "" : base().c_str(), 1);
    else
      unsetenv("KVOM_DUMPXML_FILENAME");
    if (c.count != nullptr)
      setenv("KVOM_DUMPXML_FILECOUNT", c.count, 1);
    else
      unsetenv("KVOM_DUMPXML_FILECOUNT");
    testsupport::TraceRecorder off({"DumpTree: dump requested"});
    DumpTree* dumps = DumpTree::getInstance();
    EXPECT_FALSE(dumps->isEnabled()) << what;
    EXPECT_EQ(dumps->lockFilename(), "") << what;
    EXPECT_EQ(dumps->dumpXml(KavPtr<const QueryBase>(&root)), "") << what;
    ErrorData e(BaseErrorData::NO_OVERWRITE, 0x7002);
    EXPECT_EQ(e.getDumpTree(KavPtr<const QueryBase>(&root)), "") << what;
    e.logSynchron("", "", KavPtr<const QueryBase>(&root), KavPtr<const QueryBase>(&root));
    EXPECT_EQ(off.records().size(), 1u) << what << ": traced once";
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), std::filesystem::directory_iterator()), 0);
}

}  // namespace
