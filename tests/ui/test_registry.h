#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Every test class registers itself here; ui_tests runs one class (named on its command
// line, as CTest does) or all of them.
namespace uitest {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

bool RegisterTestClass(const char* name, TestFactory factory);

}  // namespace uitest

#define PELLIMO_UI_TEST(Class)                                                     \
  namespace {                                                                      \
  [[maybe_unused]] const bool registered##Class =                                  \
      uitest::RegisterTestClass(#Class, [] { return std::make_unique<Class>(); }); \
  }
