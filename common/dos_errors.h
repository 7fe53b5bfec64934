// DOS error numbers, as DOS reports them and programs test them.
#pragma once

namespace pcsys::doserr {

inline constexpr int kInvalidFunction = 1;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kArenaTrashed = 7;
inline constexpr int kNoMemory = 8;
inline constexpr int kInvalidBlock = 9;
inline constexpr int kInvalidAccess = 12;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kCurrentDirectory = 16;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kFailedCritical = 83;  // the critical-error handler answered Fail

}  // namespace pcsys::doserr
