// TDmSitef: the "/session/start" handler, which checks the client's token, configures CliSiTef
// from its claims and opens a session.
#include <cstdio>
#include <optional>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_texto.h"
#include "controller/dm_sitef.h"
#include "controller/field_text.h"
#include "controller/message_envelope.h"
#include "controller/session_start.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "platform/types.h"
#include "service/client_connection.h"

namespace kestrom {
namespace {

// The claim `name` as an integer, or nothing when it is missing or not an integer.
std::optional<int32_t> IntegerClaim(const JsonValue& claims, const char* name) {
  const JsonValue* value = claims.Find(name);
  if (value == nullptr) return std::nullopt;
  try {
    return StrToInt(JsonValueText(*value));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void TDmSitef::SendSampleMsg(ClientConnection& connection, const std::string& pMsg) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "message");
  message.Add("message", pMsg);
  message.Add("options", JsonValue::Array());
  message.Add("can_cancel", false);
  connection.SendClientMessage(WriteJson(message));
}

void TDmSitef::TakeSaleClaims(const JsonValue& claims) {
  if (const auto sale = IntegerClaim(claims, "sale_id"); sale && *sale >= 1) fVenda_Id = *sale;
  if (const auto company = IntegerClaim(claims, "company_id")) fEmpresa_Id = *company;
  if (const JsonValue* url = claims.Find("callback_url");
      url != nullptr && !Trim(JsonValueText(*url)).empty()) {
    fCallbackURL = JsonValueText(*url);
  }
}

void TDmSitef::CreateSession(ClientConnection& connection, const std::string& pContent) {
  const std::optional<JsonValue> message = ParseJson(pContent);
  if (!message || !message->IsObject()) {
    SendErrorMessage(connection, "Configuração de entrada inválida.");
    return;
  }

  std::optional<JsonWebToken> token;
  try {
    if (GetFieldValue(*message, "type") != "session") {
      SendErrorMessage(connection,
                       "Configuração de entrada inválida: type diferente de \"session\".");
      return;
    }
    token = VerifyJWT(GetFieldValue(*message, "token"), TokenKey(iniConfig));
  } catch (const std::exception& e) {
    SendErrorMessage(connection, e.what());
    return;
  }
  // A token that cannot be decoded at all is the router's "Dados de sessão inválidos.".
  if (!token) throw Exception("token ilegível");
  if (!token->Verified) {
    SendErrorMessage(connection, "Acesso não autorizado.");
    return;
  }
  const JsonValue& claims = token->Claims;

  ComponentAccess access(*this, connection);
  TZuCliSiTefCliSiTef& tef = ZuCliSiTef.TEFCliSiTef();
  try {
    const AnsiString terminal =
        BuildTerminalNumber(Utf8ToAnsi(GetFieldValue(claims, "secctional_code")),
                            iniConfig.ReadInteger("sitef", "pdv_number", 0));

    FTLSConnection = false;
    std::string cnpj_loja;
    std::string cnpj_dorvex;
    std::string registration_token;
    const JsonValue* connection_type = claims.Find("connection_type");
    if (connection_type != nullptr && JsonValueText(*connection_type) == "TLS") {
      FTLSConnection = true;
      cnpj_loja = SoDigitos(GetFieldValue(claims, "store_cnpj"));
      cnpj_dorvex = SoDigitos(GetFieldValue(claims, "tef_cnpj"));
      registration_token = GetFieldValue(claims, "registration_token");
    }

    bool reconfigure = false;
    const std::string confitls = FDllDir + kConfiTlsFileName;
    if (FTLSConnection) {
      ZuCliSiTef.SetCNPJLoja(cnpj_loja);
      ZuCliSiTef.SetCNPJDorvex(cnpj_dorvex);
      IniFile tls(confitls);
      if (tls.ReadString(kConfiTlsSection, "TokenRegistro", "") != registration_token) {
        reconfigure = true;
      }
      tls.WriteString(kConfiTlsSection, "TipoComunicacaoExterna", "TLSGWP");
      tls.WriteString(kConfiTlsSection, "URLTLS", kTlsGatewayHost);
      tls.WriteString(kConfiTlsSection, "TokenRegistro", registration_token);
    } else {
      ZuCliSiTef.SetCNPJLoja("");
      ZuCliSiTef.SetCNPJDorvex("");
      std::remove(confitls.c_str());
    }

    const AnsiString ip_address = Utf8ToAnsi(GetFieldValue(claims, "ip_address"));
    const AnsiString store_code = Utf8ToAnsi(GetFieldValue(claims, "store_code"));
    tef.SetModoServico(true);
    tef.SetPathDLL(FDllDir);
    if (tef.EnderecoIP() != ip_address || tef.CodigoLoja() != store_code ||
        tef.NumeroTerminal() != terminal) {
      reconfigure = true;
    }
    tef.SetEnderecoIP(ip_address);
    tef.SetCodigoLoja(store_code);
    tef.SetNumeroTerminal(terminal);
    tef.SetParametrosAdicionais(DivideLinhas(GetFieldValue(claims, "additional_parameters")));
    tef.SetOperador(Utf8ToAnsi(GetFieldValue(claims, "operator")));
    if (!iniConfig.ReadBool("Sitef", "qrcode_on_pinpad", false)) {
      tef.SetRestricoes("{DevolveStringQRCode=1}");
    }

    // Initialising CliSiTef reports, and posts to the backend, a payment that an earlier run
    // left pending. The sale, company and callback address of this start are taken first, when
    // the claims hold usable values, so that such a payment reaches the backend; their checks
    // and error replies stay below, in their place.
    TakeSaleClaims(claims);
    if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
    }
    if (reconfigure || !ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      SendSampleMsg(connection, "Inicializando TEF...");
      GravaLog("Inicializando CliSiTef...");
      try {
        ZuCliSiTef.DesInicializar(TZuCliSiTefTipo::gpNenhum);
        ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
        tef.DesInicializar();
        tef.Inicializar();
        GravaLog("CliSiTef inicializado.");
      } catch (...) {
        SendSampleMsg(connection, "");
        throw;
      }
      SendSampleMsg(connection, "");
    }

    fVenda_Id = StrToInt(GetFieldValue(claims, "sale_id"));
    fEmpresa_Id = StrToInt(GetFieldValue(claims, "company_id"));
    if (fVenda_Id < 1) {
      SendErrorMessage(connection, "ID de venda não informado.");
      return;
    }
    fCallbackURL = GetFieldValue(claims, "callback_url");
    if (Trim(fCallbackURL).empty()) {
      SendErrorMessage(connection, "URL de callback não informada.");
      return;
    }
  } catch (const std::exception& e) {
    GravaLog(std::string("Erro ao iniciar sessão: ") + e.what());
    SendErrorMessage(connection, e.what());
    return;
  }

  const std::string session_uuid = NewSessionUUID();
  const TDateTime expiration = Now().AddSeconds(kSessionLifetimeSeconds);
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "session");
  reply.Add("status", "created");
  reply.Add("message", "Sessão criada com sucesso.");
  reply.Add("expiration", FormatUTCDateTime(expiration));
  reply.Add("session_uuid", session_uuid);
  reply.Add("store_code", AnsiToUtf8(tef.CodigoLoja()));
  reply.Add("terminal_number", AnsiToUtf8(tef.NumeroTerminal()));
  FSessionList.AddItem(session_uuid, expiration, connection.Id());
  connection.SendClientMessage(WriteJson(reply));
}

}  // namespace kestrom
