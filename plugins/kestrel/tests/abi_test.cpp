/*
 * Checks the built library from outside, as a host would use it: its list of exported symbols, and
 * one macro run with an object made and destroyed through factories found by name. The order of
 * teardown matters, because the macro file holds a command whose code lives in the library.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/KestrelIF.h"
#include "sextant/Sextant.h"
#include "source_paths.h"
#include "tq/exported_symbols.h"
#include "tq/temp_folder.h"

namespace {

// libKestrel.so opened by path, its factories found by name.
class LoadedKestrel {
 public:
  LoadedKestrel() : handle(dlopen(KESTREL_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    // The lookup needs the mangled C++ names, so a changed parameter list in the header changes
    // the name and leaves this pointer null.
    create = reinterpret_cast<CKestrelIF* (*)()>(dlsym(handle, "_Z17CreateKestrelFilev"));
    destroy = reinterpret_cast<void (*)(CKestrelIF**)>(dlsym(handle, "_Z17DeleteKestrelFilePP10CKestrelIF"));
  }
  ~LoadedKestrel() {
    if (handle != nullptr) dlclose(handle);
  }
  // A copy would close the same handle a second time.
  LoadedKestrel(const LoadedKestrel&) = delete;
  LoadedKestrel& operator=(const LoadedKestrel&) = delete;

  void* handle;
  CKestrelIF* (*create)() = nullptr;
  void (*destroy)(CKestrelIF**) = nullptr;
};

TEST(KestrelAbi, ExportsOnlyTheFactoriesTheInterfaceAndItsTypeAndTheFileVersion) {
  const std::vector<std::string> expected = {
      "CKestrelIF::CKestrelIF()",
      "CKestrelIF::CKestrelIF(CKestrelIF const&)",
      "CKestrelIF::operator=(CKestrelIF const&)",
      "CKestrelIF::~CKestrelIF()",
      "CreateKestrelFile()",
      "DeleteKestrelFile(CKestrelIF**)",
      "tq_file_version",
      "typeinfo for CKestrelIF",
      "typeinfo name for CKestrelIF",
  };
  // Compares whole lists, order included, so an additional export fails the test just as a lost
  // one does.
  EXPECT_EQ(tq::symbols::exported_symbols(KESTREL_LIBRARY), expected);
}

TEST(KestrelAbi, AMacroRunThroughTheFactoriesLoadsAndTheCommandDiesFirst) {
  // Declared first and so destroyed last: the library stays open until the other locals are gone.
  LoadedKestrel library;
  ASSERT_NE(library.handle, nullptr) << dlerror();
  ASSERT_NE(library.create, nullptr);
  ASSERT_NE(library.destroy, nullptr);
  const auto version = reinterpret_cast<const char* (*)()>(dlsym(library.handle, "tq_file_version"));
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), "1.0.0.0");

  CKestrelIF* kestrel = library.create();
  ASSERT_NE(kestrel, nullptr);
  CMacroFileIF* file = CreateMacroFile("kite", false);
  ASSERT_TRUE(kestrel->RegisterMacroCategory(file));
  const tq::testing::temp_folder folder("kestrel_abi");
  const std::string gain = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";
  const std::string macro =
      folder.write("load.mac", "exposure.load_info(0, 1, \"gain03\", \"" + gain + "\")\n").string();
  EXPECT_TRUE(file->vfLoad(macro.c_str()) && file->vfRun()) << file->vfGetErrorMessage(0);
  EXPECT_TRUE(kestrel->IsLoadedTarget0(0, 0));
  // The file goes first, since it releases the registered command through a deleter inside the
  // library; the table survives until both owners have let go.
  DeleteMacroFile(file);
  library.destroy(&kestrel);
  EXPECT_EQ(kestrel, nullptr);
}

}  // namespace
