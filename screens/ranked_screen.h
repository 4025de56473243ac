// Ranked games in the game: the `ranked` screen (the player's rating and ranked record, a ranked
// game of Common of each length, the ranked games under way), the `ranked_game` screen (the own
// board whose every guess the cloud scores, the opponent's key pegs and times, the end with the
// code, the winner and the rating moved) and the `ranked_tables` screen (the week's and the
// all-time tables with the player's own place). A ranked game is played online only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/element.h"
#include "engine/runtime.h"
#include "online/ranked.h"

namespace tavrik::screens {

inline constexpr std::string_view k_msg_ranked_online = "A ranked game is played online only";
inline constexpr std::string_view k_caption_ranked_search = "Looking for a ranked opponent...";

// `ranked`: the screen's controller.
class RankedHub final : public engine::Element {
public:
    RankedHub() : Element("ranked") {}
    const online::RankedStats& stats() const { return m_stats; }
    const std::vector<online::RankedEntry>& games() const { return m_games; }
    const std::string& status() const { return m_status; }
    bool read() const { return m_stats_read && m_record_read; }
    // Asks the cloud for a ranked game of `length` pegs: the player waits, or plays at once.
    void play(int length);

    void on_create() override;
    void on_async(const engine::AsyncResult& r) override;
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;

private:
    void read_record();
    void show_games();
    void open(const std::string& game, const std::string& category, const std::string& name);
    net::RequestId m_stats_req = 0, m_record_req = 0, m_token_req = 0, m_match_req = 0;
    bool m_stats_read = false, m_record_read = false;
    int m_length = 0;
    std::string m_key;
    online::RankedStats m_stats;
    std::vector<online::RankedEntry> m_games;
    std::string m_status;
};

// `ranked_board`: the ranked game's own board and the opponent's column. The code is never on
// the device before its own side ends: each row goes to the cloud, whose answer gives its key
// pegs, and the answer that ends the side names the code.
class RankedBoard final : public engine::Element {
public:
    RankedBoard() : Element("ranked_board") {}
    struct Row {
        std::vector<int> pegs;
        std::optional<std::pair<int, int>> keys;  // none while the cloud has not answered
    };
    const std::vector<Row>& rows() const { return m_rows; }
    const std::vector<int>& row_being_set() const { return m_current; }
    const std::string& status() const { return m_status; }
    const std::string& code() const { return m_code; }
    bool side_over() const { return m_over; }
    bool decided() const { return m_winner >= 0; }
    const std::optional<online::RankedNode>& node() const { return m_node; }
    int length() const { return m_length; }

    void pick(int colour);
    void clear_row();
    bool send();
    void quit();

    void on_create() override;
    void on_async(const engine::AsyncResult& r) override;
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;

private:
    void ask(bool quit);
    void take_answer(const engine::AsyncResult& r);
    void take_node(const engine::AsyncResult& r);
    void take_ended(const engine::AsyncResult& r);
    void draw_own(engine::DrawList& dl, float s);
    void draw_opponent(engine::DrawList& dl, float s);
    std::string m_game, m_category, m_side, m_other;
    int m_length = 4, m_max = 12, m_colours = 6;
    std::vector<Row> m_rows;
    std::vector<int> m_current;
    bool m_quit_next = false, m_over = false;
    int m_winner = -1;
    std::optional<std::int64_t> m_before, m_after;
    std::string m_code, m_status, m_key;
    net::RequestId m_token_req = 0, m_guess_req = 0, m_node_req = 0, m_rows_req = 0,
                   m_ended_req = 0;
    std::optional<online::RankedNode> m_node;
};

// `ranked_tables`: the week's or the all-time table, with the player's own row.
class RankedTables final : public engine::Element {
public:
    RankedTables() : Element("ranked_tables") {}
    const std::optional<online::RankedTable>& table() const { return m_table; }
    void show(std::string which);
    void on_create() override;
    void on_async(const engine::AsyncResult& r) override;
    void on_draw(engine::DrawList& dl) override;

private:
    std::string m_which = "week", m_status;
    net::RequestId m_token_req = 0, m_table_req = 0;
    std::optional<online::RankedTable> m_table;
};

// The menu's `ranked_button`, on its header bar.
void add_ranked_button(engine::Runtime& rt, float x, float y, float scale);

// Adds `ranked`, `ranked_game` and `ranked_tables`.
void add_ranked_screens(engine::Runtime& rt);

}  // namespace tavrik::screens
