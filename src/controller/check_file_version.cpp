// TDmSitef: the "/version" handler, which reports the installed version of the service or of
// the CliSiTef library and records an announced newer version for the updater.
#include "controller/dm_sitef.h"
#include "controller/message_envelope.h"
#include "controller/version_check.h"
#include "net/json_writer.h"
#include "platform/ini_file.h"
#include "platform/types.h"

namespace kestrom {

void TDmSitef::CheckFileVersion(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  const JsonValue& message = context.message;
  // A message whose type is not "version" is refused before any file is read, so nothing is logged
  // and no setting is written.
  if (GetFieldValue(message, "type") != "version") {
    SendErrorMessage(channel, kVersionTypeInvalidMessage);
    return;
  }
  try {
    const std::string category = GetFieldValue(message, "category");
    std::string file;
    if (category == "clisitef_dll") {
      file = FDllDir + "CliSiTef32I.dll";
    } else if (category == "service_exe") {
      file = FProgramFile;
    } else {
      SendErrorMessage(channel, kVersionCategoryInvalidMessage);
      return;
    }
    // The installed version is read before any announcement is handled, because it is both the
    // base of the comparison and the "version" field of the reply; a failure here reaches the
    // outer catch and is answered with kPinpadErrorPrefix and its text.
    const std::string current = FileVersionText(file);

    bool updating = false;
    // The update keys are touched only when both fields are present; with either missing, section
    // sitef keeps its values and "updating" stays false.
    if (message.Find("version") != nullptr && message.Find("download_url") != nullptr) {
      const std::string version = GetFieldValue(message, "version");
      const std::string download_url = GetFieldValue(message, "download_url");
      // Both are checked before anything is written, so a refused request leaves the
      // configuration as it was.
      try {
        CheckIniText("version", version);
        CheckIniText("download_url", download_url);
      } catch (const Exception& e) {
        GravaLog(std::string("Versão anunciada recusada: ") + e.what());
        throw;
      }
      GravaLog("Validando versão..");
      // An announcement that is not newer writes need_update "0" and empties download_url and
      // version, so an update recorded by an earlier request is dropped as well.
      updating = IsNewerVersion(ParseVersion(current), ParseVersion(version));
      if (updating) {
        GravaLog("Nova versão encontrada: " + version);
        iniConfig.WriteString("sitef", "need_update", "1");
        iniConfig.WriteString("sitef", "download_url", download_url);
        iniConfig.WriteString("sitef", "version", version);
      } else {
        GravaLog("Nenhuma versão nova encontrada, versão atual: " + current);
        iniConfig.WriteString("sitef", "need_update", "0");
        iniConfig.WriteString("sitef", "download_url", "");
        iniConfig.WriteString("sitef", "version", "");
      }
    }

    JsonValue reply = JsonValue::Object();
    reply.Add("type", "version");
    reply.Add("category", category);
    reply.Add("version", current);
    reply.Add("updating", updating);
    channel.Send(WriteJson(reply));
  } catch (const std::exception& e) {
    SendErrorMessage(channel, std::string(kPinpadErrorPrefix) + e.what());
  }
}

}  // namespace kestrom
