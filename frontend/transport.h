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
int cli_echo_ctl(int off);

constexpr int CHILD_ACTIVE = 259;
