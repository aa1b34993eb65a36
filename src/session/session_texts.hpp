#pragma once
// Every text the session module shows, in both languages.
#include "core/texts.hpp"

namespace session::texts {

inline constexpr core::Text kSessionExpired{"Sessão expirada. Entre de novo.",
                                            "Session expired. Sign in again."};
inline constexpr core::Text kAuthFailed{"Falha na autenticação", "Authentication failed"};
inline constexpr core::Text kNoSessionReturned{"O login não devolveu a sessão.",
                                               "Sign-in didn't return a session."};
inline constexpr core::Text kNoConnection{"Sem conexão", "No connection"};
inline constexpr core::Text kChooseOrganization{"Escolha uma organização.",
                                                "Choose an organization."};
inline constexpr core::Text kAnswerTooDeep{
    "O serviço devolveu uma resposta que não pôde ser lida (aninhada demais).",
    "The service sent an answer that could not be read (nested too deeply)."};
// A charge id that is empty or longer than kLongestChargeId (charge_path.hpp).
inline constexpr core::Text kChargeIdRefused{
    "O identificador da cobrança não pôde ser usado (vazio ou longo demais). Nada foi cobrado.",
    "The charge's id could not be used (empty or too long). Nothing was charged."};
// The charge as billing answered the shell has no whole amount, or terms a
// payment cannot take (charge_terms.hpp).
inline constexpr core::Text kChargeUnreadable{
    "A cobrança no Billing não pode ser paga como está (valor ou condições ilegíveis). "
    "Nada foi cobrado.",
    "The charge in Billing can't be paid as it stands (its amount or terms can't be read). "
    "Nothing was charged."};
// A 3xx the client did not follow (a redirect that would have turned a
// request into another one): never a success. Followed by " (302)".
inline constexpr core::Text kRedirectNotFollowed{"O serviço redirecionou o pedido, não seguido",
                                                 "The service redirected the request, not followed"};
inline constexpr core::Text kSessionFileRefused{"O arquivo da sessão foi ignorado",
                                                "The session file was ignored"};

// One language only.
inline constexpr const char* kInvalidPath = "Caminho inválido";
inline constexpr const char* kErrorStatusPrefix = "Erro ";

}  // namespace session::texts
