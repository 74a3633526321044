// The back-end transport: choosing and starting the child on three pipes,
// polling its exit code, reading its output a line at a time, and answering
// its login prompts from the console.
#pragma once

struct clid_ctx_t;

int CliTransMgr_Decide(clid_ctx_t *ctx);
int CliTransMgr_Exec(clid_ctx_t *ctx);
int CliDrvCom_pipe(clid_ctx_t *ctx);
int CliDrvCom_fork(clid_ctx_t *ctx);
int CliDrvCom_Waitpid(clid_ctx_t *ctx, int mode);
int Clix_Waitpid(clid_ctx_t *ctx);
int CliDrvCom_read(clid_ctx_t *ctx, int stream);
int CliTrnMgr_ObjGet(clid_ctx_t *ctx, int stream);
int cli_prompt_stdin(clid_ctx_t *ctx);
// Answers a login prompt of the child from the login of arrcmd's command
// line, when one is kept: its user at a prompt for the user (user_prompt),
// its password at the prompt after that. 1 when answered so, 0 when the
// console is to answer.
int cli_prompt_kept(clid_ctx_t *ctx, bool user_prompt);
int cli_echo_ctl(int off);

constexpr int CHILD_ACTIVE = 259;
