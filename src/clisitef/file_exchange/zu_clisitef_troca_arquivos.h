// Where a file-exchange manager and its standard manager program (Gerenciador Padrão) meet: the
// request folder, where the manager writes its request, and the response folder, where the
// standard manager writes its acknowledgement (status file) and its response.
//
//   <PastaReq>/IntPos.tmp    request being written; renamed to IntPos.001 once complete
//   <PastaReq>/IntPos.001    complete request, taken (and removed) by the standard manager
//   <PastaResp>/IntPos.Sts   acknowledgement: the request's 000-000, 001-000 and 999-999
//   <PastaResp>/IntPos.001   response: 000-000 and 001-000 of the request, ..., 999-999
//
// Every file is a key/value line file in code page 1252. Writers of a final name must write
// elsewhere and rename, so that a reader never sees half a file.
#pragma once

#include <string>

#include "clisitef/file_exchange/zu_clisitef_class_troca_arquivos.h"

namespace kestrom {

inline constexpr char kPastaReqTrocaArquivos[] = "Req";
inline constexpr char kPastaRespTrocaArquivos[] = "Resp";
inline constexpr char kArqTmpTrocaArquivos[] = "IntPos.tmp";
inline constexpr char kArqReqTrocaArquivos[] = "IntPos.001";
inline constexpr char kArqSTSTrocaArquivos[] = "IntPos.Sts";
inline constexpr char kArqRespTrocaArquivos[] = "IntPos.001";

// Points the manager's temporary, request, status and response files at the layout above.
// The folders are not created: they belong to the standard manager's installation.
void DefinirArquivosTrocaArquivos(TZuCliSiTefClassTrocaArquivos& Gerenciador,
                                  const std::string& PastaReq, const std::string& PastaResp);
// The same with the folders `PastaBase`/Req and `PastaBase`/Resp.
void DefinirArquivosTrocaArquivos(TZuCliSiTefClassTrocaArquivos& Gerenciador,
                                  const std::string& PastaBase);

}  // namespace kestrom
