#include <array>

#include "bridge/Methods.h"

// Keep the entries in this order: it is the order in which the names are tested.
// Methods of groups still being built are left out until their file exists.
const MethodEntry* FindMethod(std::string_view name) {
    static const std::array<MethodEntry, 6> table = {{
        {"GetVersion", &GetVersion},
        // "GetIdentifyNo"
        {"QueryIECert", &QueryIECert},
        {"GetIECertInfo", &GetIECertInfo},
        // "QueryPfxCert"
        // "ChangePfxMima"
        {"CompareIECert", &CompareIECert},
        // "ComparePfxCert"
        // "QueryPfxUserPath"
        // "GetPfxCertInfo"
        // "SetCertMima"
        {"ImportIECertWithPfxFile", &ImportIECertWithPfxFile},
        {"ImportCertByMode", &ImportCertByMode},
        // "ExportCertDlg"
        // "ExportCert"
        // "SelectFilePath"
        // "SelectFolderPath"
        // "GenIdentifyNo"
        // "Logout"
        // "DelData"
        // "Close"
    }};
    for (const MethodEntry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}
