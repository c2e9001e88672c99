// The TEF session controller: one instance, created with the service and shared by every client
// connection.
#pragma once

#include <functional>
#include <string>

#include "platform/ini_file.h"
#include "service/connection_handler.h"

namespace kestrom {

// Writes one line to the service log; returns 1 when written, 0 when not.
using ServiceLogFunction = std::function<int(const std::string&)>;

// Threads: created and destroyed on the program's main thread; its handlers run on the client
// connection threads.
class TDmSitef : public IConnectionHandler {
 public:
  // `base_dir`: the folder that holds "Log/" (with a trailing "/"). `config` is the service's
  // configuration file and must outlive the controller; `log` writes the service log. Fixes the
  // TEF component log path from today's date.
  TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log);

  // Handles one message received on `connection`.
  void RouteTargeting(ClientConnection& connection, const std::string& text) override;

  // The TEF component log path fixed at creation: Log/mm-yyyy/TEF-dd-mm-yyyy.log.
  const std::string& ComponentLogPath() const { return FComponentLogPath; }

 private:
  // Constant after construction.
  const std::string FBaseDir;
  IniFile& iniConfig;
  const ServiceLogFunction GravaLog;
  const std::string FComponentLogPath;
};

}  // namespace kestrom
