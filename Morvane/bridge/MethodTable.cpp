#include "bridge/Methods.h"

// Keep the entries in this order: it is the order in which the names are tested.
// Methods of groups still being built are left out until their file exists.
const MethodEntry* FindMethod(std::string_view name) {
    static const MethodEntry table[] = {
        {"GetVersion", &GetVersion},
        {"GetIdentifyNo", &GetIdentifyNo},
        {"QueryIECert", &QueryIECert},
        {"GetIECertInfo", &GetIECertInfo},
        {"QueryPfxCert", &QueryPfxCert},
        {"ChangePfxMima", &ChangePfxMima},
        {"CompareIECert", &CompareIECert},
        {"ComparePfxCert", &ComparePfxCert},
        {"QueryPfxUserPath", &QueryPfxUserPath},
        {"GetPfxCertInfo", &GetPfxCertInfo},
        {"SetCertMima", &SetCertMima},
        {"ImportIECertWithPfxFile", &ImportIECertWithPfxFile},
        {"ImportCertByMode", &ImportCertByMode},
        {"ExportCertDlg", &ExportCertDlg},
        {"ExportCert", &ExportCert},
        {"SelectFilePath", &SelectFilePath},
        {"SelectFolderPath", &SelectFolderPath},
        {"GenIdentifyNo", &GenIdentifyNo},
        {"Logout", &Logout},
        {"DelData", &DelData},
        {"Close", &Close},
    };
    for (const MethodEntry& entry : table) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}
