// The money desk's settle against the simulated terminal: every entry keeps
// the terminal's record before it was asked, doubts are judged before the
// terminal is asked again, what the terminal can no longer tell waits for the
// operator (and never blocks other charges), an unreadable journal stops the
// money, and a refund goes only to this charge's sale.
#include <gtest/gtest.h>

#include <fstream>

#include "money/desk_fixture.hpp"

namespace money {
namespace {

using namespace desk_test;

std::string code_of(const base::Result<Json>& answer) {
  if (!answer || !answer->contains("result")) return {};
  return (*answer)["result"].value("transaction_code", "");
}

ScopedEnv no_answer_waits() {
  return ScopedEnv(Env{{"TARVO_SIM_RESULT_WAIT_MS", "900"}, {"TARVO_SIM_CARD_WAIT_MS", "300"}});
}

TEST_F(Desk, EveryEntryKeepsTheRecordBeforeItAndASaleNotMadeIsClosedByIt) {
  const auto first = pay("ch_1");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ((*first)["outcome"], "approved") << first->dump();
  EXPECT_EQ(entry_of("ch_1").predecessor, std::optional<std::string>(""));

  // The terminal takes the request and never answers: its last record is
  // still the one before, so no sale was made.
  auto waits = no_answer_waits();
  sim("scenario no-answer");
  const auto lost = pay("ch_2");
  ASSERT_TRUE(lost.has_value()) << lost.error();
  EXPECT_EQ((*lost)["outcome"], "failed") << lost->dump();
  EXPECT_FALSE(lost->contains("in_doubt"));
  const auto entry = latest("ch_2");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->predecessor, std::optional<std::string>(code_of(first)));
  EXPECT_EQ(entry->status, Status::NoSale);
  EXPECT_EQ(ledger()["sales"].size(), 1u);
}

// "No record" proves no sale only while the terminal provably kept its
// memory: read on the connection the attempt ran on. After a restart of the
// terminal (its last record forgotten, the connection gone) the same empty
// record proves nothing, and the charge is not paid a second time.
TEST_F(Desk, AnEmptyRecordProvesNoSaleOnlyOnTheAttemptsOwnConnection) {
  struct Case {
    const char* what;
    const char* scenario;   // how the answer goes missing
    bool restart;           // the terminal restarted before the next attempt
    Status settled;         // the entry after the next attempt's settle
    std::size_t sales;      // the terminal's sales in the end
  };
  const Case cases[] = {
      {"no answer, judged on its own connection", "no-answer", false, Status::NoSale, 1},
      {"answer lost, the sale made, the terminal restarted", "line-drop", true, Status::Asked, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string charge = std::string("ch_") + c.scenario;
    const std::size_t sales_before = ledger()["sales"].size();
    sim("forget");  // no last record: the attempt's predecessor is none
    {
      auto waits = no_answer_waits();
      sim(std::string("scenario ") + c.scenario);
      const auto lost = pay(charge);
      ASSERT_TRUE(lost.has_value()) << lost.error();
      EXPECT_EQ((*lost)["outcome"], "failed") << lost->dump();
    }
    const auto first = latest(charge);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->predecessor, std::optional<std::string>(""));
    EXPECT_FALSE(first->terminal_connection.empty());
    if (c.restart) {
      ASSERT_EQ(first->status, Status::Asked);
      sim("restart");  // the sale forgotten, the old connection gone
    }
    sim("scenario approve");  // a second sale would be made if one were asked for
    const auto again = pay(charge);
    const auto entry = journal_->find(first->id);
    ASSERT_TRUE(entry.has_value()) << entry.error();
    ASSERT_TRUE(entry->has_value());
    EXPECT_EQ((*entry)->status, c.settled);
    if (c.settled == Status::Asked) {
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error(), core::tr(texts::kEarlierSaleUndecided));
      // Nothing came after it: the note says what the terminal shows.
      EXPECT_EQ((*entry)->note, core::tr(texts::kSaleUndecidedNoRecord));
    } else {
      EXPECT_EQ((*entry)->note, "");
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ((*again)["outcome"], "approved") << again->dump();
    }
    EXPECT_EQ(ledger()["sales"].size(), sales_before + c.sales);
  }
}

// How a doubt is settled. A sale or a refund whose answer the line lost (the
// terminal did make it) is met again by the same charge's next attempt, by
// the next start, or by another charge's sale. While the line is still down
// the same operation is refused and the terminal is not asked. Once it is
// back, a sale is found in the terminal's last record and never charged
// again; a refund's record is gone (the terminal forgets the sale it
// refunded, and the line came back on a new connection), so it waits for the
// operator and is never asked again, while other sales go on.
TEST_F(Desk, ADoubtIsSettledWhereverItIsMetNext) {
  enum class Next { SameChargeAgain, NewStart, AnotherChargesSale };
  struct Case {
    const char* what;
    Kind kind;
    Next next;
  };
  const Case cases[] = {
      {"a sale, by its next attempt", Kind::Sale, Next::SameChargeAgain},
      {"a sale, at the next start", Kind::Sale, Next::NewStart},
      {"a sale, by another charge's sale", Kind::Sale, Next::AnotherChargesSale},
      {"a refund, by its next attempt", Kind::Refund, Next::SameChargeAgain},
      {"a refund, at the next start", Kind::Refund, Next::NewStart},
      {"a refund, by another charge's sale", Kind::Refund, Next::AnotherChargesSale},
  };
  auto wait = short_result_wait();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string charge = "ch_doubt_" + std::to_string(++n);
    const bool sale = c.kind == Kind::Sale;
    const Json before = ledger();
    const std::size_t sales = before["sales"].size();
    const std::size_t refunds = before["refunds"].size();

    // The doubt: the line drops before the answer comes.
    std::string sale_code;
    if (sale) {
      sim("scenario line-drop");
      const Json lost = paid(charge);
      EXPECT_EQ(lost["outcome"], "failed") << lost.dump();
      ASSERT_EQ(lost["in_doubt"], true) << lost.dump();
    } else {
      sim("scenario refund-line-drop");
      const Json made = paid(charge);
      ASSERT_EQ(made["outcome"], "approved") << made.dump();
      sale_code = made["result"]["transaction_code"];
      const auto lost = desk_->refund(charge, sale_code);
      ASSERT_FALSE(lost.has_value());
      EXPECT_NE(lost.error().find(core::tr(texts::kRefundInDoubt)), std::string::npos)
          << lost.error();
    }
    const auto doubt = latest(charge, c.kind);
    ASSERT_TRUE(doubt.has_value());
    ASSERT_EQ(doubt->status, Status::Asked);
    EXPECT_FALSE(doubt->note.empty());
    EXPECT_FALSE(doubt->terminal_connection.empty());

    // The line still down: refused, nothing asked, no new attempt journaled.
    const auto refused = sale ? pay(charge) : desk_->refund(charge, sale_code);
    ASSERT_FALSE(refused.has_value());
    if (sale) EXPECT_TRUE(refused.error().starts_with(core::tr(texts::kEarlierSaleInDoubt))) << refused.error();
    EXPECT_EQ(entry_of(charge, c.kind).id, doubt->id);

    // The line back; anything asked of the terminal now would be made.
    sim("scenario approve");
    std::string next_code;  // the other charge's sale
    switch (c.next) {
      case Next::SameChargeAgain: {
        if (sale) {
          const Json found = paid(charge);
          EXPECT_EQ(found["outcome"], "approved") << found.dump();
          EXPECT_EQ(found["recovered"], true);
        } else {
          const auto again = desk_->refund(charge, sale_code);
          ASSERT_FALSE(again.has_value());
          EXPECT_EQ(again.error(), core::tr(texts::kEarlierRefundUndecided));
        }
        break;
      }
      case Next::NewStart:
        make_desk(nullptr);  // the journal read again from the disk
        EXPECT_GE(desk_->status()["in_doubt"].get<int>(), 1);
        desk_->reconcile_open();
        break;
      case Next::AnotherChargesSale: {
        const Json other = paid(charge + "_next");
        ASSERT_EQ(other["outcome"], "approved") << other.dump();
        next_code = other["result"]["transaction_code"];
        break;
      }
    }

    const journal::Entry settled = entry_of(charge, c.kind);
    EXPECT_EQ(settled.id, doubt->id);
    const Json book = ledger();
    const std::size_t more = next_code.empty() ? 0 : 1;
    ASSERT_EQ(book["sales"].size(), sales + 1 + more);  // never charged twice
    EXPECT_EQ(book["refunds"].size(), refunds + (sale ? 0 : 1));  // never refunded twice
    if (sale) {
      EXPECT_EQ(settled.status, Status::Approved);
      EXPECT_TRUE(settled.recovered);
      EXPECT_TRUE(settled.note.empty()) << settled.note;
      EXPECT_EQ(settled.transaction_code(), book["sales"][sales]["code"]);
      if (!next_code.empty()) {
        // The other charge's sale is its own, after the one found.
        EXPECT_EQ(book["sales"][sales + 1]["code"], next_code);
        EXPECT_EQ(entry_of(charge + "_next").predecessor,
                  std::optional<std::string>(settled.transaction_code()));
      }
    } else {
      EXPECT_EQ(settled.status, Status::Asked);
      EXPECT_EQ(settled.note, core::tr(texts::kRefundUndecidedNoRecord));
      EXPECT_EQ(book["refunds"][refunds]["sale"], sale_code);
    }
  }
  // Only the refunds wait, for the operator.
  EXPECT_EQ(desk_->status()["in_doubt"], 3);
}

// The journal's log is checkpointed when an operation has ended, never in
// the writes before the terminal is asked: a begin leaves its frames in the
// log, and the end of the payment empties it.
TEST_F(Desk, TheJournalsLogIsCheckpointedWhenAnOperationEnds) {
  const fs::path wal = data_dir() / (std::string(journal::kDatabaseName) + "-wal");
  journal::Entry intent;
  intent.charge_id = "ch_direct";
  intent.predecessor = "";
  const auto begun = journal_->begin(intent);
  ASSERT_TRUE(begun.has_value()) << begun.error();
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_GT(fs::file_size(wal), 0u);  // the begin's commit, not checkpointed
  const auto paid = pay("ch_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved") << paid->dump();
  ASSERT_TRUE(fs::exists(wal));
  EXPECT_EQ(fs::file_size(wal), 0u);
  // Everything is in the database itself, read by a new start.
  const auto read = journal::SaleJournal::open(data_dir())->find(begun->id);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(read->has_value());
}

// A sale the journal never heard of (the terminal's keypad) comes after a
// doubt: the terminal can no longer tell, the operator settles it both ways,
// and other charges are paid meanwhile.
TEST_F(Desk, ADoubtTheTerminalCanNoLongerTellWaitsForTheOperator) {
  auto doubt_then_keypad = [&](const std::string& charge) {
    {
      auto wait = short_result_wait();
      sim("scenario line-drop");
      ASSERT_EQ(paid(charge)["in_doubt"], true);
    }
    sim("scenario approve");
    EXPECT_FALSE(foreign_sale("KEYPAD-1").empty());
    const auto other = pay(charge + "_next");
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ((*other)["outcome"], "approved") << other->dump();
    EXPECT_EQ(entry_of(charge).status, Status::Asked);
    EXPECT_EQ(entry_of(charge).note, core::tr(texts::kSaleUndecided));
  };
  doubt_then_keypad("ch_a");
  const std::string made = ledger()["sales"][0]["code"];
  const std::string id = entry_of("ch_a").id;

  // Paying it again is refused without asking the terminal.
  const std::size_t sales = ledger()["sales"].size();
  const auto refused = pay("ch_a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), core::tr(texts::kEarlierSaleUndecided));
  EXPECT_EQ(ledger()["sales"].size(), sales);

  // The operator's answers that are refused.
  struct Refusal {
    const char* what;
    std::string entry;
    bool charged;
    std::string code;
    std::string error;
  };
  const Refusal refusals[] = {
      {"unknown entry", "nope", false, "", core::tr(texts::kUnknownEntry)},
      {"no code", id, true, "", core::tr(texts::kCodeRequired)},
      {"a code with a space", id, true, "AB 12", core::tr(texts::kCodeRequired)},
      {"a code too long", id, true, std::string(kLongestTypedCode + 1, 'A'),
       core::tr(texts::kCodeRequired)},
      {"another charge's code", id, true, entry_of("ch_a_next").transaction_code(),
       texts::code_owned("ch_a_next")},
      {"an entry the terminal decided", entry_of("ch_a_next").id, false, "",
       core::tr(texts::kDecidedBefore) + core::tr(texts::kDecidedSaleMade)},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const auto answer = desk_->resolve_doubt(r.entry, r.charged, r.code);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), r.error);
  }
  EXPECT_EQ(entry_of("ch_a").status, Status::Asked);

  // "The customer was charged": approved with the receipt's code, awaiting
  // recording (no billing here); the charge answers it from then on.
  const auto charged = desk_->resolve_doubt(id, true, made);
  ASSERT_TRUE(charged.has_value()) << charged.error();
  EXPECT_EQ((*charged)["state"], "awaiting_recording");
  EXPECT_EQ((*charged)["transaction_code"], made);
  EXPECT_GT((*charged)["resolved_at"].get<std::int64_t>(), 0);
  const auto again = pay("ch_a");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["recovered"], true);
  EXPECT_EQ(code_of(again), made);
  const auto twice = desk_->resolve_doubt(id, false, "");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error(), core::tr(texts::kDecidedBefore) + core::tr(texts::kDecidedSaleMade));

  // "The customer was not charged": closed, and the charge can be paid again.
  doubt_then_keypad("ch_c");
  const std::string doubt = entry_of("ch_c").id;
  const Json today = desk_->today().value()["entries"];
  ASSERT_EQ(today.size(), 4u) << today.dump();
  EXPECT_EQ(today[0]["id"], doubt);  // doubts first
  EXPECT_EQ(today[0]["state"], "in_doubt");
  for (std::size_t i = 2; i < today.size(); ++i)
    EXPECT_GE(today[i - 1]["started_at"], today[i]["started_at"]);  // then newest first
  const auto closed = desk_->resolve_doubt(doubt, false, "");
  ASSERT_TRUE(closed.has_value()) << closed.error();
  EXPECT_EQ((*closed)["state"], "no_sale");
  const std::size_t before = ledger()["sales"].size();
  const auto paid = pay("ch_c");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
  EXPECT_EQ((*paid)["recovered"], false);
  EXPECT_EQ(ledger()["sales"].size(), before + 1);
}

// The operator's typed code against what can be known: never a refund's
// code, never a code another entry owns, and when the terminal's last record
// carries it, a sale with this entry's reference. The code of the sale
// really made is taken.
TEST_F(Desk, ATypedCodeIsCheckedAgainstTheJournalAndTheTerminal) {
  const std::string refunded_sale = code_of(pay("ch_r"));
  ASSERT_FALSE(refunded_sale.empty());
  const auto refund = desk_->refund("ch_r", refunded_sale);
  ASSERT_TRUE(refund.has_value()) << refund.error();
  const std::string refund_code = (*refund)["transaction_code"];
  ASSERT_FALSE(refund_code.empty());
  {
    auto wait = short_result_wait();
    sim("scenario line-drop");
    ASSERT_EQ(paid("ch_a")["in_doubt"], true);
  }
  sim("scenario approve");
  const std::string made = ledger()["sales"].back()["code"];
  const std::string keypad = foreign_sale("KEYPAD-1");  // now the terminal's last record
  ASSERT_FALSE(keypad.empty());
  const auto doubt = latest("ch_a");
  ASSERT_TRUE(doubt.has_value());

  struct Refusal {
    const char* what;
    std::string code;
    std::string error;
  };
  const Refusal refusals[] = {
      {"a refund's code", refund_code, texts::refund_code("ch_r")},
      {"a refunded sale of another charge", refunded_sale, texts::code_owned("ch_r")},
      {"a keypad sale the terminal shows with another reference", keypad,
       texts::terminal_shows("KEYPAD-1", "PEDIDO-42")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const auto answer = desk_->resolve_doubt(doubt->id, true, r.code);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), r.error);
    const auto still = latest("ch_a");
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->status, Status::Asked);
  }
  const auto taken = desk_->resolve_doubt(doubt->id, true, made);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_EQ((*taken)["transaction_code"], made);
  EXPECT_EQ(ledger()["sales"].size(), 3u);
}

// The dialog's entry was decided by the terminal before the operator's
// answer came: the answer is refused with what was decided, and the
// terminal's verdict stands.
TEST_F(Desk, AnAnswerAfterTheTerminalDecidedIsRefusedWithTheDecision) {
  {
    auto wait = short_result_wait();
    sim("scenario line-drop");
    ASSERT_EQ(paid("ch_a")["in_doubt"], true);
  }
  const auto doubt = latest("ch_a");
  ASSERT_TRUE(doubt.has_value());
  sim("line up");
  const auto answer = desk_->resolve_doubt(doubt->id, false, "");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), texts::no_longer_in_doubt(entry_of("ch_a")));
  EXPECT_EQ(answer.error(), core::tr(texts::kDecidedBefore) + core::tr(texts::kDecidedSaleMade));
  const auto decided = latest("ch_a");
  ASSERT_TRUE(decided.has_value());
  EXPECT_EQ(decided->status, Status::Approved);
  EXPECT_TRUE(decided->resolved_by.empty());
}

// A refund in doubt gets its own answers, with the terminal out of reach
// (the settle before the answer cannot read it): "The refund was made" with
// or without its code approves it, "The refund was not made" closes it and
// the sale can be refunded again.
TEST_F(Desk, ARefundInDoubtIsAnsweredAsARefund) {
  auto wait = short_result_wait();
  struct Case {
    const char* what;
    const char* scenario;  // how the refund went on the terminal
    bool made;
    bool with_code;
  };
  const Case cases[] = {
      {"made, with the refund's code", "refund-line-drop", true, true},
      {"made, without a code", "refund-line-drop", true, false},
      {"not made", "line-drop-before-refund", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string charge = "ch_" + std::to_string(++n);
    sim("scenario approve");
    const std::string sale = code_of(pay(charge));
    ASSERT_FALSE(sale.empty());
    sim(std::string("scenario ") + c.scenario);
    ASSERT_FALSE(desk_->refund(charge, sale).has_value());
    const auto doubt = latest(charge, Kind::Refund);
    ASSERT_TRUE(doubt.has_value());
    ASSERT_EQ(doubt->status, Status::Asked);
    EXPECT_EQ(ledger()["refunds"].size(), c.made ? static_cast<std::size_t>(n - 1) + 1u
                                                 : static_cast<std::size_t>(n - 1));
    sim("line down");  // the terminal cannot tell when the operator answers
    std::string code;
    if (c.with_code) code = ledger()["refunds"].back()["code"];
    // A sale's code is never a refund's.
    const auto sale_code = desk_->resolve_doubt(doubt->id, true, sale);
    ASSERT_FALSE(sale_code.has_value());
    EXPECT_EQ(sale_code.error(), texts::code_owned(charge));

    const auto answered = desk_->resolve_doubt(doubt->id, c.made, code);
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_EQ((*answered)["action"], "refund");
    EXPECT_EQ((*answered)["state"], c.made ? "awaiting_recording" : "no_sale");
    const auto entry = latest(charge, Kind::Refund);
    ASSERT_TRUE(entry.has_value());
    // Without the refund's code, billing gets the charge id (Entry::transaction_code).
    if (c.made) EXPECT_EQ(entry->transaction_code(), c.with_code ? code : charge);
    const auto twice = desk_->resolve_doubt(doubt->id, !c.made, "");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(),
              core::tr(texts::kDecidedBefore) +
                  core::tr(c.made ? texts::kDecidedRefundMade : texts::kDecidedRefundNotMade));

    sim("scenario approve");
    if (c.made) {
      // Answered from the journal; the terminal is not asked again.
      const auto again = desk_->refund(charge, sale);
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ((*again)["recovered"], true);
    } else {
      // The sale can be refunded again, and is.
      const auto again = desk_->refund(charge, sale);
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ((*again)["recovered"], false);
      EXPECT_EQ(ledger()["refunds"].size(), static_cast<std::size_t>(n));
    }
  }
}

TEST_F(Desk, AnUnreadableJournalStopsTheMoneyUntilAcknowledged) {
  std::ofstream(data_dir() / journal::kFileName) << "{ not a journal";
  make_desk(nullptr);
  const Json problem = desk_->status()["journal_problem"];
  ASSERT_TRUE(problem.is_object()) << desk_->status().dump();
  EXPECT_EQ(problem["kind"], "old_journal");
  EXPECT_EQ(problem["acknowledge"], true);
  EXPECT_TRUE(fs::exists(data_dir() / journal::kFileName));  // left where it was
  EXPECT_EQ(problem["text"].get<std::string>().find(journal::kFileName), std::string::npos);
  EXPECT_EQ(desk_->today().value()["journal_problem"], problem);

  const auto pay_refused = pay("ch_1");
  ASSERT_FALSE(pay_refused.has_value());
  EXPECT_EQ(pay_refused.error(), problem["text"]);
  const auto refund_refused = desk_->refund("ch_1", "ANY");
  ASSERT_FALSE(refund_refused.has_value());
  EXPECT_EQ(refund_refused.error(), problem["text"]);
  EXPECT_FALSE(slot_->connected());  // the terminal was not even reached
  EXPECT_EQ(ledger()["sales"].size(), 0u);

  EXPECT_EQ(desk_->acknowledge_journal_problem()["journal_problem"], nullptr);
  const auto paid = pay("ch_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
}

TEST_F(Desk, ARefundGoesOnlyToThisChargesSale) {
  const std::string one = code_of(pay("ch_1"));
  const std::string two = code_of(pay("ch_2"));  // the terminal's last sale
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  // A sale paid elsewhere whose refund another charge asked for: the journal
  // holds no sale of the code, only that refund, and the refund owns it.
  journal::Entry foreign;
  foreign.kind = Kind::Refund;
  foreign.charge_id = "ch_9";
  foreign.sale_code = "FOREIGN1";
  foreign.predecessor = "FOREIGN1";
  ASSERT_TRUE(journal_->begin(foreign).has_value());
  struct Case {
    const char* what;
    std::string charge;
    std::string code;
    std::string error;
  };
  const Case refused[] = {
      {"another charge's sale", "ch_1", two, core::tr(texts::kRefundNotTied)},
      {"no code", "ch_2", "", core::tr(texts::kRefundNotTied)},
      {"a sale the journal gives to another charge", "ch_3", two, core::tr(texts::kRefundNotTied)},
      {"a code another charge's refund holds", "ch_3", "FOREIGN1",
       core::tr(texts::kRefundNotTied)},
      {"a code billing cannot be asked about", "ch_3", "UNKNOWN",
       texts::refund_not_checked("no session")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    const auto answer = desk_->refund(c.charge, c.code);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(ledger()["refunds"].size(), 0u);
  EXPECT_FALSE(latest("ch_1", Kind::Refund).has_value());

  const auto refunded = desk_->refund("ch_2", two);
  ASSERT_TRUE(refunded.has_value()) << refunded.error();
  EXPECT_EQ(entry_of("ch_2", Kind::Refund).predecessor, std::optional<std::string>(two));
  EXPECT_EQ(ledger()["refunds"].size(), 1u);
}

}  // namespace
}  // namespace money
