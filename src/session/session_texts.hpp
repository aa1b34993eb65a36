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
inline constexpr core::Text kSessionFileRefused{"O arquivo da sessão foi ignorado",
                                                "The session file was ignored"};

// One language only.
inline constexpr const char* kInvalidPath = "Caminho inválido";
inline constexpr const char* kErrorStatusPrefix = "Erro ";

}  // namespace session::texts
