// The mark of a prompt. A program whose questions a front end reads from the
// pipe that carries its listings too (arrcfg run by arrcmd) writes this byte
// in front of each of them; no text of its output holds it (its texts,
// names from the arrays among them, are C strings), so no listing can be
// taken for a question. The front end shows the prompt without it.
// Header only: arrcmd reads it.
#pragma once

constexpr char PROMPT_MARK = '\0';
