#pragma once
// The page's methods, one function each, grouped by file:
//   IdentityMethods.cpp  GetVersion, GetIdentifyNo, GenIdentifyNo
//   StoreMethods.cpp     QueryIECert, GetIECertInfo, CompareIECert, ImportIECertWithPfxFile,
//                        ImportCertByMode
//   PfxFileMethods.cpp   QueryPfxCert, ChangePfxMima, ComparePfxCert, QueryPfxUserPath,
//                        GetPfxCertInfo, SetCertMima, DelData
//   ExportMethods.cpp    ExportCertDlg, ExportCert, SelectFilePath, SelectFolderPath, Logout, Close

#include <string_view>

struct MethodCall;

using MethodFunction = void (*)(MethodCall& call);

struct MethodEntry {
    std::string_view name;
    MethodFunction run;
};

// The methods in the order in which their names are tested; nullptr when no name is equal.
const MethodEntry* FindMethod(std::string_view name);

void GetVersion(MethodCall& call);
void GetIdentifyNo(MethodCall& call);
void GenIdentifyNo(MethodCall& call);

void QueryIECert(MethodCall& call);
void GetIECertInfo(MethodCall& call);
void CompareIECert(MethodCall& call);
void ImportIECertWithPfxFile(MethodCall& call);
void ImportCertByMode(MethodCall& call);

void QueryPfxCert(MethodCall& call);
void ChangePfxMima(MethodCall& call);
void ComparePfxCert(MethodCall& call);
void QueryPfxUserPath(MethodCall& call);
void GetPfxCertInfo(MethodCall& call);
void SetCertMima(MethodCall& call);
void DelData(MethodCall& call);

void ExportCertDlg(MethodCall& call);
void ExportCert(MethodCall& call);
void SelectFilePath(MethodCall& call);
void SelectFolderPath(MethodCall& call);
void Logout(MethodCall& call);
void Close(MethodCall& call);
