#include "controller/dm_sitef.h"

#include "clisitef/tef_log.h"
#include "clisitef/zu_clisitef_clisitef.h"
#include "platform/datetime.h"
#include "platform/paths.h"

namespace kestrom {
namespace {

// `program_file`, or the running executable's file name in `base_dir`.
std::string ProgramFile(const std::string& base_dir, std::string program_file) {
  if (!program_file.empty()) return program_file;
  const std::string path = ExecutablePath();
  return base_dir + path.substr(path.find_last_of('/') + 1);
}

}  // namespace

TDmSitef::TDmSitef(std::string base_dir, IniFile& config, ServiceLogFunction log,
                   std::string program_file)
    : FBaseDir(std::move(base_dir)),
      iniConfig(config),
      GravaLog(std::move(log)),
      FComponentLogPath(PrepareComponentLogPath(FBaseDir, Now())),
      FProgramFile(ProgramFile(FBaseDir, std::move(program_file))),
      FDllDir(FBaseDir + "dll/") {
  ConfigureComponent();
}

void TDmSitef::ConfigureComponent() {
  ZuCliSiTef.SetTelevenda(false);
  TZuCliSiTefIdentificacao& identificacao = ZuCliSiTef.Identificacao();
  identificacao.SetNomeAplicacao("QTR XE2");
  identificacao.SetVersaoAplicacao("1.0.12");
  identificacao.SetSoftwareHouse("Brovena");
  identificacao.SetRazaoSocial("Brovena transportes");
  ZuCliSiTef.SetEsperaSTS(7);
  ZuCliSiTef.SetArqLOG(FComponentLogPath);
  // The component's own default is the running executable's folder + "TEF"; the program folder
  // given to the controller is that folder in the service, and a private one in a test host.
  ZuCliSiTef.SetPathBackup(FBaseDir + "TEF");
  // Session start sets the same folder again; set here, the version check finds the library
  // before the first session.
  ZuCliSiTef.TEFCliSiTef().SetPathDLL(FDllDir);
  WireComponentEvents();
}

TDmSitef::ComponentAccess::ComponentAccess(TDmSitef& dm, ClientConnection& connection)
    : dm_(dm), lock_(dm.FComponentLock), previous_(dm.FRequestConnection) {
  dm_.FRequestConnection = &connection;
}

TDmSitef::ComponentAccess::~ComponentAccess() { dm_.FRequestConnection = previous_; }

void TDmSitef::OnDisconnect(ClientConnection& connection) {
  ComponentAccess access(*this, connection);
  ZuCliSiTef.CancelarTransacoesPendentes();
}

}  // namespace kestrom
