// TDmSitef: the "/session/start" handler, which checks the client's token, configures CliSiTef
// from its claims and opens a session.
#include <cstdio>
#include <optional>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef/zu_clisitef_texto.h"
#include "controller/dm_sitef.h"
#include "controller/field_text.h"
#include "controller/message_envelope.h"
#include "controller/operation_log.h"
#include "controller/session_start.h"
#include "controller/token_key.h"
#include "net/json_reader.h"
#include "net/json_writer.h"
#include "net/jwt.h"
#include "platform/cp1252.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "platform/types.h"

namespace kestrom {
namespace {

// The claim `name` as an integer, or nothing when it is missing or not an integer.
std::optional<int32_t> IntegerClaim(const JsonValue& claims, const char* name) {
  const JsonValue* value = claims.Find(name);
  if (value == nullptr) return std::nullopt;
  try {
    // When the conversion throws a std::exception, the claim counts as missing, as an absent one
    // does.
    return StrToInt(JsonValueText(*value));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The service-log line telling why a correctly signed token was refused for its time claims.
std::string TokenLifetimeLogLine(const TokenLifetimeRefusal& refusal) {
  using Reason = TokenLifetimeRefusal::Reason;
  const std::string prefix = "Token de sessão recusado: ";
  if (refusal.reason == Reason::kNotANumber) {
    return prefix + "a declaração " + refusal.claim + " não é um número.";
  }
  char seconds[32];
  // "%.0f" prints whole seconds, e.g. 1700000000.4 gives "1700000000".
  std::snprintf(seconds, sizeof seconds, "%.0f", refusal.seconds);
  std::string when = std::string(refusal.claim) + " " + seconds;
  // Shown in local time too when it is a date from 1970 to 9999.
  if (refusal.seconds >= 0 && refusal.seconds < 253402214400.0) {
    const TDateTime local =
        TDateTime::FromUnixMillisUtc(static_cast<int64_t>(refusal.seconds * 1000));
    when = FormatDateTime("dd/mm/yyyy hh:nn:ss", local) + " (" + when + ")";
  }
  // For example an expired claim gives "Token de sessão recusado: expirou em dd/mm/yyyy hh:nn:ss
  // (<claim> <seconds>)."
  return prefix +
         (refusal.reason == Reason::kExpired ? "expirou em " : "válido somente a partir de ") +
         when + ".";
}

}  // namespace

// A status message with no options and can_cancel false; sending it with an empty text clears what
// the client shows.
void TDmSitef::SendSampleMsg(ClientChannel& channel, const std::string& pMsg) {
  JsonValue message = JsonValue::Object();
  message.Add("type", "message");
  message.Add("message", pMsg);
  message.Add("options", JsonValue::Array());
  message.Add("can_cancel", false);
  channel.Send(WriteJson(message));
}

TSession TDmSitef::TakeSaleClaims(const JsonValue& claims) const {
  // Starts from the last accepted session, so a claim missing or unusable keeps that start's
  // value.
  TSession session = FLastSessionClaims;
  // A sale below 1 is ignored, while company_id is taken at any integer value.
  if (const auto sale = IntegerClaim(claims, "sale_id"); sale && *sale >= 1) {
    session.fVenda_Id = *sale;
  }
  if (const auto company = IntegerClaim(claims, "company_id")) session.fEmpresa_Id = *company;
  // Taken only when not blank after trimming; the untrimmed text is what is stored.
  if (const JsonValue* url = claims.Find("callback_url");
      url != nullptr && !Trim(JsonValueText(*url)).empty()) {
    session.fCallbackURL = JsonValueText(*url);
  }
  return session;
}

void TDmSitef::CreateSession(const RequestContext& context) {
  ClientChannel& channel = *context.channel;
  try {
    std::optional<JsonWebToken> token;
    // Failures of the type check and of verification answer with their own text; later failures
    // get kSessionDataInvalidMessage.
    try {
      if (GetFieldValue(context.message, "type") != "session") {
        SendErrorMessage(channel, kSessionTypeInvalidMessage);
        return;
      }
      token = VerifyJWT(GetFieldValue(context.message, "token"), TokenKey(iniConfig));
    } catch (const std::exception& e) {
      SendErrorMessage(channel, e.what());
      return;
    }
    // A token that cannot be decoded at all is answered below like any unexpected failure.
    if (!token) throw Exception("token ilegível");
    if (!token->Verified) {
      SendErrorMessage(channel, kAccessDeniedMessage);
      return;
    }
    if (const std::optional<TokenLifetimeRefusal> refusal =
            CheckTokenLifetime(token->Claims, Now().ToUnixMillisUtc() / 1000)) {
      GravaLog(TokenLifetimeLogLine(*refusal));
      SendErrorMessage(channel, kAccessDeniedMessage);
      return;
    }
    // The channel pointer and the claims are captured by copy, so the task does not depend on this
    // call's locals; a std::exception from ConfigureSession becomes the session-data error reply
    // that the task returns.
    AnswerHoldingComponent(context.channel,
                           [this, channel = context.channel, claims = token->Claims](uint64_t) {
                             try {
                               return ConfigureSession(*channel, claims);
                             } catch (const std::exception&) {
                               return BuildErrorMessage(kSessionDataInvalidMessage);
                             }
                           });
  } catch (const std::exception&) {
    SendErrorMessage(channel, kSessionDataInvalidMessage);
  }
}

std::string TDmSitef::ConfigureSession(ClientChannel& channel, const JsonValue& claims) {
  // A payment that initialising CliSiTef recovers from an earlier run is reported, and posted to
  // the backend, with the sale, company and callback address of this start, when its claims
  // hold usable values; their checks and error replies stay below, in their place.
  TSession recovery = TakeSaleClaims(claims);
  // With run null, the cancellation helpers do nothing while the component initialises, and its
  // callbacks see this channel and the recovery session.
  ComponentScope scope{.channel = channel, .session = recovery, .run = nullptr};
  // The destructor restores the scope that was bound before.
  ScopeBinding binding(*this, scope);

  TZuCliSiTefCliSiTef& tef = ZuCliSiTef.TEFCliSiTef();
  TSession session;
  try {
    const AnsiString terminal =
        BuildTerminalNumber(Utf8ToAnsi(GetFieldValue(claims, "secctional_code")),
                            iniConfig.ReadInteger("sitef", "pdv_number", 0));

    // Reset on every start, so a start without TLS clears what an earlier TLS start set.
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
      // Refused here, before the TLS file or the component is touched.
      CheckIniText("registration_token", registration_token);
    }

    // Set when anything CliSiTef was initialised with has changed: the registration token, IP
    // address, store code or terminal number.
    bool reconfigure = false;
    const std::string confitls = FDllDir + kConfiTlsFileName;
    if (FTLSConnection) {
      ZuCliSiTef.SetCNPJLoja(cnpj_loja);
      ZuCliSiTef.SetCNPJDorvex(cnpj_dorvex);
      IniFile tls(confitls);
      // Compared before it is overwritten below; a different token forces reinitialisation.
      if (tls.ReadString(kConfiTlsSection, "TokenRegistro", "") != registration_token) {
        reconfigure = true;
      }
      tls.WriteString(kConfiTlsSection, "TipoComunicacaoExterna", "TLSGWP");
      tls.WriteString(kConfiTlsSection, "URLTLS", kTlsGatewayHost);
      tls.WriteString(kConfiTlsSection, "TokenRegistro", registration_token);
    } else {
      ZuCliSiTef.SetCNPJLoja("");
      ZuCliSiTef.SetCNPJDorvex("");
      RemoveFile(confitls);
    }

    const AnsiString ip_address = Utf8ToAnsi(GetFieldValue(claims, "ip_address"));
    const AnsiString store_code = Utf8ToAnsi(GetFieldValue(claims, "store_code"));
    tef.SetModoServico(true);
    tef.SetPathDLL(FDllDir);
    // Compared before the setters, so the values from the previous start are what is checked.
    if (tef.EnderecoIP() != ip_address || tef.CodigoLoja() != store_code ||
        tef.NumeroTerminal() != terminal) {
      reconfigure = true;
    }
    tef.SetEnderecoIP(ip_address);
    tef.SetCodigoLoja(store_code);
    tef.SetNumeroTerminal(terminal);
    tef.SetParametrosAdicionais(DivideLinhas(GetFieldValue(claims, "additional_parameters")));
    tef.SetOperador(Utf8ToAnsi(GetFieldValue(claims, "operator")));
    // The restriction is set only while qrcode_on_pinpad is false or absent; otherwise nothing is
    // set for it here.
    if (!iniConfig.ReadBool("Sitef", "qrcode_on_pinpad", false)) {
      tef.SetRestricoes("{DevolveStringQRCode=1}");
    }

    if (!ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
    }
    // Reinitialises when a setting changed or when the first Inicializar still left the component
    // uninitialised.
    if (reconfigure || !ZuCliSiTef.Inicializado(TZuCliSiTefTipo::gpCliSiTef)) {
      SendSampleMsg(channel, "Inicializando TEF...");
      GravaLog("Inicializando CliSiTef...");
      try {
        ZuCliSiTef.DesInicializar(TZuCliSiTefTipo::gpNenhum);
        ZuCliSiTef.Inicializar(TZuCliSiTefTipo::gpCliSiTef);
        tef.DesInicializar();
        tef.Inicializar();
        GravaLog("CliSiTef inicializado.");
      } catch (...) {
        // The progress message is cleared on failure too, before the error reaches the catch
        // below.
        SendSampleMsg(channel, "");
        throw;
      }
      SendSampleMsg(channel, "");
    }

    // Read only after the component is configured; a non-integer throws into the catch below, and
    // a sale below 1 returns kSaleIdMissingMessage, with CliSiTef already reconfigured either way.
    session.fVenda_Id = StrToInt(GetFieldValue(claims, "sale_id"));
    session.fEmpresa_Id = StrToInt(GetFieldValue(claims, "company_id"));
    if (session.fVenda_Id < 1) return BuildErrorMessage(kSaleIdMissingMessage);
    session.fCallbackURL = GetFieldValue(claims, "callback_url");
    if (Trim(session.fCallbackURL).empty()) {
      return BuildErrorMessage(kCallbackUrlMissingMessage);
    }
  } catch (const std::exception& e) {
    GravaLog(std::string("Erro ao iniciar sessão: ") + e.what());
    return BuildErrorMessage(e.what());
  }

  session.FIdContext = channel.Id();
  session.FSession_UUID = NewSessionUUID();
  session.FExpirationDateTime = Now().AddSeconds(kSessionLifetimeSeconds);
  session.CodigoLoja = tef.CodigoLoja();
  session.Operador = tef.Operador();
  JsonValue reply = JsonValue::Object();
  reply.Add("type", "session");
  reply.Add("status", "created");
  reply.Add("message", "Sessão criada com sucesso.");
  reply.Add("expiration", FormatUTCDateTime(session.FExpirationDateTime));
  reply.Add("session_uuid", session.FSession_UUID);
  reply.Add("store_code", AnsiToUtf8(session.CodigoLoja));
  reply.Add("terminal_number", AnsiToUtf8(tef.NumeroTerminal()));
  GravaLog(SessionStartLogLine(AnsiToUtf8(tef.NumeroTerminal()), AnsiToUtf8(session.CodigoLoja),
                               AnsiToUtf8(session.Operador)));
  // Kept for TakeSaleClaims, so a later start lacking these claims falls back to this session's
  // values.
  FLastSessionClaims = session;
  // Expired sessions are removed before the new one is added.
  FSessionList.RemoveExpired(Now());
  FSessionList.AddItem(std::move(session));
  return WriteJson(reply);
}

}  // namespace kestrom
