// SPDX-License-Identifier: MIT
#include "diagnostics/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using diagnostics::ErrorKind;
using diagnostics::IoError;
using diagnostics::StringError;

// Fixes the observable behaviour of ErrorKind and IoError: the names and order of the kinds, the
// mapping from Linux error numbers, the debug and display texts, and the accessors. The error
// tests build values in four ways, from an OS code, a bare kind, a fixed message or an owned error
// object, and compare the text each one gives. The tests are independent of each other; the last
// one sets errno itself before reading it back.
TEST(ErrorKind, NamesFollowTheFixedOrder) {
  const std::string names =
      "NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, "
      "HostUnreachable, NetworkUnreachable, ConnectionAborted, NotConnected, "
      "AddrInUse, AddrNotAvailable, NetworkDown, BrokenPipe, AlreadyExists, "
      "WouldBlock, NotADirectory, IsADirectory, DirectoryNotEmpty, "
      "ReadOnlyFilesystem, FilesystemLoop, StaleNetworkFileHandle, "
      "InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, "
      "NotSeekable, FilesystemQuotaExceeded, FileTooLarge, ResourceBusy, "
      "ExecutableFileBusy, Deadlock, CrossesDevices, TooManyLinks, "
      "FilenameTooLong, ArgumentListTooLong, Interrupted, Unsupported, "
      "UnexpectedEof, OutOfMemory, Other, Uncategorized";
  std::vector<std::string> expected;
  std::stringstream in(names);
  // getline stops at the comma and std::ws skips the space or line gap after it, so the second
  // name is "PermissionDenied" without a leading space.
  for (std::string name; std::getline(in >> std::ws, name, ',');)
    expected.push_back(name);
  // Uncategorized has to stay the last kind, because its value plus one is taken as the number of
  // kinds. A new kind goes before it and needs its name at the same position in the list.
  ASSERT_EQ(expected.size(),
            static_cast<std::size_t>(ErrorKind::Uncategorized) + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The cast relies on the kinds being numbered from 0 without gaps, in the order of the list.
    const auto kind = static_cast<ErrorKind>(i);
    EXPECT_EQ(diagnostics::kind_name(kind), expected[i]) << i;
    // The wording of a description is left open here; it only must not be empty.
    EXPECT_FALSE(diagnostics::kind_description(kind).empty()) << i;
  }
}

TEST(ErrorKind, LinuxCodesMapAsListed) {
  // The Linux numbers are written out (not the E* macros) so that the table
  // checks the mapping against the platform's numbering too.
  const std::pair<int, ErrorKind> table[] = {
      {1, ErrorKind::PermissionDenied},
      {13, ErrorKind::PermissionDenied},
      {2, ErrorKind::NotFound},
      {4, ErrorKind::Interrupted},
      {7, ErrorKind::ArgumentListTooLong},
      {11, ErrorKind::WouldBlock},
      {12, ErrorKind::OutOfMemory},
      {16, ErrorKind::ResourceBusy},
      {17, ErrorKind::AlreadyExists},
      {18, ErrorKind::CrossesDevices},
      {20, ErrorKind::NotADirectory},
      {21, ErrorKind::IsADirectory},
      {22, ErrorKind::InvalidInput},
      {26, ErrorKind::ExecutableFileBusy},
      {27, ErrorKind::FileTooLarge},
      {28, ErrorKind::StorageFull},
      {29, ErrorKind::NotSeekable},
      {30, ErrorKind::ReadOnlyFilesystem},
      {31, ErrorKind::TooManyLinks},
      {32, ErrorKind::BrokenPipe},
      {35, ErrorKind::Deadlock},
      {36, ErrorKind::FilenameTooLong},
      {38, ErrorKind::Unsupported},
      {39, ErrorKind::DirectoryNotEmpty},
      {40, ErrorKind::FilesystemLoop},
      {98, ErrorKind::AddrInUse},
      {99, ErrorKind::AddrNotAvailable},
      {100, ErrorKind::NetworkDown},
      {101, ErrorKind::NetworkUnreachable},
      {103, ErrorKind::ConnectionAborted},
      {104, ErrorKind::ConnectionReset},
      {107, ErrorKind::NotConnected},
      {110, ErrorKind::TimedOut},
      {111, ErrorKind::ConnectionRefused},
      {113, ErrorKind::HostUnreachable},
      {116, ErrorKind::StaleNetworkFileHandle},
      {122, ErrorKind::FilesystemQuotaExceeded},
  };
  for (const auto& [code, kind] : table) {
    // Names are compared instead of enum values so that a failure prints readable text. Kinds are
    // not unique in the table: 1 and 13 both give PermissionDenied.
    EXPECT_EQ(diagnostics::kind_name(diagnostics::kind_from_errno(code)),
              diagnostics::kind_name(kind))
        << "errno " << code;
  }
  // Neighbours of listed codes and codes outside the range.
  for (int code : {-1, 0, 3, 5, 9, 14, 19, 33, 37, 41, 95, 102, 105, 112, 117,
                   121, 123, 4096}) {
    // Some of these are real Linux errors without a kind of their own, such as 5 (EIO) and 9
    // (EBADF); others, such as -1, 0 and 4096, are no error codes at all. Both sorts must give
    // Uncategorized.
    EXPECT_EQ(diagnostics::kind_from_errno(code), ErrorKind::Uncategorized)
        << "errno " << code;
  }
}

TEST(IoError, DebugFormOfEachCase) {
  // Only the code is passed in; the kind and the message are derived from it. The message has
  // glibc's wording, so a C library with other texts would fail here.
  EXPECT_EQ(debug(IoError::os(2)),
            "Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }");
  // An unknown code still gives a complete form, with its number repeated in the message.
  EXPECT_EQ(debug(IoError::os(9999)),
            "Os { code: 9999, kind: Uncategorized, message: \"Unknown error "
            "9999\" }");
  EXPECT_EQ(debug(IoError::kind(ErrorKind::NotFound)), "Kind(NotFound)");
  EXPECT_EQ(debug(IoError::with_message(ErrorKind::WriteZero,
                                        "failed to write whole buffer")),
            "Error { kind: WriteZero, message: \"failed to write whole "
            "buffer\" }");
  // The expected value is a raw string, so \" and \n in it are a backslash and a letter or quote:
  // the message is escaped in the debug form.
  EXPECT_EQ(debug(IoError::with_message(ErrorKind::Other, "say \"hi\"\n")),
            R"(Error { kind: Other, message: "say \"hi\"\n" })");
  EXPECT_EQ(
      debug(IoError::custom(ErrorKind::Other, std::make_unique<StringError>(
                                                  "Value is too long"))),
      "Custom { kind: Other, error: \"Value is too long\" }");
}

TEST(IoError, DisplayFormOfEachCase) {
  // Unlike the debug form, the display form leaves out the kind and adds the number in brackets,
  // for OS errors only.
  EXPECT_EQ(display(IoError::os(28)), "No space left on device (os error 28)");
  EXPECT_EQ(display(IoError::os(32)), "Broken pipe (os error 32)");
  // A bare kind carries no message, so its description is shown instead.
  EXPECT_EQ(display(IoError::kind(ErrorKind::NotFound)), "entity not found");
  EXPECT_EQ(display(IoError::with_message(ErrorKind::UnexpectedEof,
                                          "failed to fill whole buffer")),
            "failed to fill whole buffer");
  EXPECT_EQ(
      display(IoError::custom(ErrorKind::Other, std::make_unique<StringError>(
                                                    "Value is too long"))),
      "Value is too long");
}

TEST(IoError, AccessorsAndMove) {
  // Nothing may come between this assignment and last_os, since a library call could change errno.
  errno = 13;
  const IoError os = IoError::last_os();
  EXPECT_EQ(os.raw_os_error(), 13);
  EXPECT_EQ(os.kind(), ErrorKind::PermissionDenied);

  const IoError bare = IoError::kind(ErrorKind::TimedOut);
  EXPECT_EQ(bare.kind(), ErrorKind::TimedOut);
  // Without an OS code the result is an empty optional, not 0; the other two accessors return null
  // for a case that is not theirs.
  EXPECT_FALSE(bare.raw_os_error().has_value());
  EXPECT_EQ(bare.static_message(), nullptr);
  EXPECT_EQ(bare.custom_error(), nullptr);

  // EXPECT_EQ on C strings compares addresses, not characters, so this checks that the very
  // pointer passed in comes back and the text is not copied. The array is static so that it
  // outlives the error.
  static const char kText[] = "fixed";
  EXPECT_EQ(IoError::with_message(ErrorKind::Other, kText).static_message(),
            kText);

  IoError custom = IoError::custom(ErrorKind::InvalidData,
                                   std::make_unique<StringError>("bad"));
  // The address is taken before the move and compared after it: moving must hand over the same
  // object, not make a new one. `custom` is not read again afterwards.
  const diagnostics::DebugObject* object = custom.custom_error();
  IoError moved = std::move(custom);
  EXPECT_EQ(moved.custom_error(), object);
  EXPECT_EQ(moved.kind(), ErrorKind::InvalidData);
  EXPECT_EQ(debug(moved), "Custom { kind: InvalidData, error: \"bad\" }");
}

}  // namespace
