#include "controller/dm_sitef.h"

#include "platform/datetime.h"
#include "service/service_log.h"

namespace kestrom {

TDmSitef::TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log)
    : FBaseDir(std::move(base_dir)),
      iniConfig(config),
      GravaLog(std::move(log)),
      FComponentLogPath(PrepareComponentLogPath(FBaseDir, Now())) {}

}  // namespace kestrom
