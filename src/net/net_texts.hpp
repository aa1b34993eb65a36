#pragma once
// Every text the network layer gives back, in both languages. Callers put
// them after their own words ("Sem conexão: …"), so they begin in lower case.
#include "core/texts.hpp"

namespace net::texts {

inline constexpr core::Text kTimedOut{"o serviço não respondeu a tempo",
                                      "the service did not answer in time"};
inline constexpr core::Text kTooLarge{"a resposta do serviço é grande demais",
                                      "the service's answer is too large"};
inline constexpr core::Text kTooManyRedirects{"o serviço redirecionou vezes demais",
                                              "the service redirected too many times"};
// Followed by the other address, e.g. "http://example.com:8080".
inline constexpr core::Text kOtherOrigin{"o serviço redirecionou para outro endereço, não seguido: ",
                                         "the service redirected to another address, not followed: "};

}  // namespace net::texts
