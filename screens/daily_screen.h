// The daily screen: the day's code of protocol::k_daily_length pegs played on a board of its own,
// each guess scored by the cloud's daily_guess_http, and the day's best ten with the player's
// place. Its own requests (the ID token, the guesses, the results read) are matched by id; no
// handler that stores a game node sees them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/element.h"
#include "engine/runtime.h"
#include "net/cloud_client.h"
#include "online/daily.h"
#include "protocol/daily.h"
#include "screens/navigation.h"

namespace tavrik::screens {

// `daily_board`: the rows played, the row being set, the answers and the ranking.
class DailyBoardView final : public engine::Element {
public:
    using Code = std::array<int, protocol::k_daily_length>;  // colour per hole, -1 empty
    struct Row {
        Code pegs{};
        std::optional<online::DailyAnswer> answer;  // none while the cloud has not answered
    };

    DailyBoardView();
    void on_create() override;
    void on_async(const engine::AsyncResult& r) override;
    void on_draw(engine::DrawList& dl) override;

    // Puts `colour` in the row's first empty hole; nothing once it is full or the day is over.
    void pick(int colour);
    // Empties the row being set.
    void clear_row();
    // Sends the full row to the cloud; false when it is not full, a guess is on its way, the
    // player has no token yet or the day is over.
    bool send();

    const std::vector<Row>& rows() const { return m_rows; }
    const Code& row_being_set() const { return m_current; }
    const online::DailyBoard& ranking() const { return m_board; }
    bool ranking_read() const { return m_ranking_read; }
    bool finished() const { return m_finished; }
    bool has_token() const { return !m_token.empty(); }
    const std::string& status() const { return m_status; }

    // Shows rows and a ranking as they would come from the cloud (the gallery's sample).
    void show(std::vector<Row> rows, online::DailyBoard board, bool finished);

    // Text of a row's answer and of a ranking line, as drawn.
    static std::string answer_text(const online::DailyAnswer& a);
    // A ranking line is drawn in two parts: the place and name on the left ("3. Rosa"), the
    // guesses and time on the right ("4 in 2:12").
    static std::string entry_text(std::size_t place, const online::DailyEntry& e);
    static std::string entry_score(const online::DailyEntry& e);
    static std::string rank_text(const online::DailyBoard& b);

private:
    void read_results();
    net::RequestId m_token_req = 0, m_guess_req = 0, m_results_req = 0;
    std::string m_token;
    std::vector<Row> m_rows;
    Code m_current{};
    online::DailyBoard m_board;
    bool m_ranking_read = false;
    bool m_finished = false;
    std::string m_status;
};

void add_daily_screen(engine::Runtime& rt);

}  // namespace tavrik::screens
