// Runs the window tests under the program's own application object, so that its event
// delivery (which reports escaping exceptions) is the one under test.

#include <QTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/test_registry.h"
#include "ui/application.h"

namespace uitest {

namespace {

std::map<std::string, TestFactory>& Registry() {
  static std::map<std::string, TestFactory> registry;
  return registry;
}

}  // namespace

bool RegisterTestClass(const char* name, TestFactory factory) {
  Registry().emplace(name, std::move(factory));
  return true;
}

}  // namespace uitest

int main(int argc, char* argv[]) {
  ui::TApplication application(argc, argv);
  std::vector<std::string> classes;
  std::vector<char*> testArgs{argv[0]};
  if (argc > 1 && uitest::Registry().count(argv[1]) != 0) {
    classes.push_back(argv[1]);
    for (int i = 2; i < argc; ++i) testArgs.push_back(argv[i]);
  } else {
    for (const auto& [name, factory] : uitest::Registry()) classes.push_back(name);
    for (int i = 1; i < argc; ++i) testArgs.push_back(argv[i]);
  }
  int failures = 0;
  for (const std::string& name : classes) {
    const auto test = uitest::Registry().at(name)();
    failures += QTest::qExec(test.get(), static_cast<int>(testArgs.size()), testArgs.data());
  }
  if (classes.empty()) std::fprintf(stderr, "no test class\n");
  return failures == 0 && !classes.empty() ? 0 : 1;
}
