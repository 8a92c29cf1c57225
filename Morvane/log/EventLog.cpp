// The logger's place of last resort: the system log.
#include <syslog.h>

#include "TovixUtil.h"
#include "log/Logger.h"

void ReportToEventLog(const std::u16string& text) {
    std::string narrow;
    try {
        narrow = TovixUtil::WideToUtf8(text);
    } catch (...) {
        return;
    }
    openlog("durozuv", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "[9999] %s", narrow.c_str());
    closelog();
}
