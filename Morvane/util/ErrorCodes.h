#pragma once
// The status codes that reach the page, each with its fixed message.

#include <cstdint>
#include <string>

enum class ErrorCode : std::int32_t {
    Success = 0,
    ParameterError = 1211000,
    GenerateIdentifyNoFailed = 1212001,
    FileNotFound = 1212010,
    NoReadPermission = 1212011,
    ReadPfxFailed = 1212012,
    WrongPfxPassword = 1212013,
    ParsePfxFailed = 1212014,
    SaveFolderInvalid = 1212015,
    UserCancelled = 1213000,
    OpenFileForWriteFailed = 1214001,
    DeleteDataFailed = 1214002,
    CreateFolderFailed = 1214003,
    Base64DecodeFailed = 1214010,
    OpenPersonalStoreFailed = 1214100,
    OpenCaStoreFailed = 1214101,
    OpenRootStoreFailed = 1214102,
    CertFilterNoMatch = 1214104,
    PfxCertMismatch = 1214105,
    KeyNotExportable = 1214108,
    StoreCertNotFound = 1214109,
    ComparePfxFailed = 1214110,
    ChangePfxPasswordFailed = 1214111,
    Exception = 9999,
};

// The fixed UTF-8 message of a code.
const std::string& ErrorMessage(ErrorCode code);
