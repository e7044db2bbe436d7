/*
 * Opens named shared memory blocks and checks who sees which bytes: two mappings in one process, a
 * parent and its child, and two scopes that use the same name. The names carry the process id, and
 * the tests remove the blocks they made, since a block stays under its name until it is removed.
 * Other checks look at the system name made from a block's name, which must stay a single file
 * name and must differ for different names.
 */
#include "tq/win32/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using tq::win32::SharedMemory;

// The process id keeps test runs at the same time from opening each other's blocks.
std::string unique_name(const char* what) { return std::string("tq_test_") + what + std::to_string(::getpid()); }

TEST(shared_memory, new_block_is_zero_filled_and_shared_between_mappings) {
  const std::string name = unique_name("two_maps");
  bool created = false;
  auto a = SharedMemory::open_or_create(name, 4096, created);
  ASSERT_TRUE(a);
  EXPECT_TRUE(created);
  EXPECT_EQ(a->size(), 4096u);
  EXPECT_EQ(a->name(), name);
  const auto* bytes = static_cast<const unsigned char*>(a->data());
  for (std::size_t i = 0; i < a->size(); ++i) ASSERT_EQ(bytes[i], 0) << i;

  auto b = SharedMemory::open_or_create(name, 4096, created);
  ASSERT_TRUE(b);
  EXPECT_FALSE(created);
  // Different addresses show that this is a second mapping, so the text read through b has passed
  // through the shared block.
  EXPECT_NE(a->data(), b->data());
  std::strcpy(static_cast<char*>(a->data()), "hello");
  EXPECT_STREQ(static_cast<const char*>(b->data()), "hello");
  // A smaller view of an existing block is fine, a larger one is refused.
  EXPECT_TRUE(SharedMemory::open_or_create(name, 100, created));
  EXPECT_FALSE(SharedMemory::open_or_create(name, 8192, created));

  EXPECT_TRUE(SharedMemory::remove(name));
  EXPECT_FALSE(SharedMemory::remove(name));
  EXPECT_STREQ(static_cast<const char*>(b->data()), "hello");  // mappings outlive the name
  // The name is free again after the removal, so this makes a new zeroed block, although a and b
  // still hold the old one.
  auto fresh = SharedMemory::open_or_create(name, 4096, created);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(created);
  EXPECT_EQ(static_cast<const char*>(fresh->data())[0], '\0');
  SharedMemory::remove(name);
}

TEST(shared_memory, visible_across_fork) {
  const std::string name = unique_name("fork");
  bool created = false;
  auto block = SharedMemory::open_or_create(name, 64, created);
  ASSERT_TRUE(block);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A separate mapping in the child, by name.
    bool child_created = true;
    auto mine = SharedMemory::open_or_create(name, 64, child_created);
    // Leaves by _exit so that the child does not run the parent's exit handlers or the remaining
    // tests. Code 2 reaches the parent through the wait status.
    if (!mine || child_created) ::_exit(2);
    std::strcpy(static_cast<char*>(mine->data()), "from child");
    ::_exit(0);
  }
  int status = 0;
  // Waiting comes before reading the block, so the child has finished its write by then.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_STREQ(static_cast<const char*>(block->data()), "from child");
  EXPECT_TRUE(SharedMemory::remove(name));
}

TEST(shared_memory, hostile_names_stay_inside_the_shared_memory_folder) {
  const std::string names[] = {"../../tmp/evil" + std::to_string(::getpid()), "a/b", "Local\\x", "", "..", "%2F"};
  for (const auto& name : names) {
    const std::string os = tq::win32::shared_memory_os_name(name);
    ASSERT_EQ(os.rfind('/'), 0u) << name;  // a single leading '/', none inside: one file name
  }
  // Distinct names stay distinct.
  EXPECT_NE(tq::win32::shared_memory_os_name("a/b"), tq::win32::shared_memory_os_name("a%2Fb"));
  EXPECT_NE(tq::win32::shared_memory_os_name("a/b"), tq::win32::shared_memory_os_name("a_b"));

  const std::string evil = names[0];
  bool created = false;
  auto block = SharedMemory::open_or_create(evil, 16, created);
  ASSERT_TRUE(block);
  // Used as a path below a folder such as /dev/shm, this name would climb out and land in /tmp.
  EXPECT_FALSE(std::filesystem::exists("/tmp/evil" + std::to_string(::getpid())));
  EXPECT_TRUE(SharedMemory::remove(evil));
  EXPECT_FALSE(SharedMemory::open_or_create(unique_name("zero"), 0, created));
}

// Sets TQ_IPC_SCOPE for the life of the object, then restores what was set.
class scoped_ipc_scope {
 public:
  explicit scoped_ipc_scope(const char* scope) {
    // The text is copied, because the pointer from getenv may no longer be valid after setenv.
    if (const char* old = std::getenv("TQ_IPC_SCOPE")) previous_ = old;
    ::setenv("TQ_IPC_SCOPE", scope, 1);
  }
  ~scoped_ipc_scope() {
    if (previous_) {
      ::setenv("TQ_IPC_SCOPE", previous_->c_str(), 1);
    } else {
      ::unsetenv("TQ_IPC_SCOPE");
    }
  }

 private:
  // Empty means the variable was not set, which differs from set to an empty text: the destructor
  // then unsets it.
  std::optional<std::string> previous_;
};

TEST(shared_memory, a_scope_gives_the_same_name_a_block_of_its_own) {
  const std::string name = unique_name("scoped");
  bool created = false;
  // Declared outside the block so that the first mapping lives on while the second scope opens the
  // same name.
  std::unique_ptr<SharedMemory> first;
  {
    scoped_ipc_scope scope("first/../scope");
    ASSERT_EQ(tq::win32::shared_memory_os_name(name).rfind('/'), 0u) << "the scope is no path step";
    first = SharedMemory::open_or_create(name, 16, created);
    ASSERT_TRUE(first);
    EXPECT_TRUE(created);
    std::strcpy(static_cast<char*>(first->data()), "first");
  }
  scoped_ipc_scope scope("second");
  auto second = SharedMemory::open_or_create(name, 16, created);
  ASSERT_TRUE(second);
  EXPECT_TRUE(created) << "another scope's block was opened";
  EXPECT_STREQ(static_cast<const char*>(second->data()), "");
  // A scope and a name never run together into another scope's name.
  {
    scoped_ipc_scope joined("a");
    const auto scoped = tq::win32::shared_memory_os_name("b");
    ::unsetenv("TQ_IPC_SCOPE");
    // The scope "a" with the name "b" must not equal an unscoped name that merely spells the two
    // together.
    EXPECT_NE(scoped, tq::win32::shared_memory_os_name("a%%b"));
    EXPECT_NE(scoped, tq::win32::shared_memory_os_name("ab"));
  }
  // The inner object has restored "second" by now, so this removes the second block. The first can
  // be removed only under its own scope, which is set again below.
  EXPECT_TRUE(SharedMemory::remove(name));
  {
    scoped_ipc_scope back("first/../scope");
    EXPECT_TRUE(SharedMemory::remove(name));
  }
}

}  // namespace
