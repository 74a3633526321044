// The later stages of a run: conversion, back-end transport, output relay,
// script mode and help output.
#pragma once
#include <cstddef>

struct clid_ctx_t;

int CliTransMgr_Init(clid_ctx_t *ctx);
int CliTransMgr_Attach(clid_ctx_t *ctx);
int Clix_DispData_Proc(clid_ctx_t *ctx, int mode, int stream);
int CliTrnMgr_Detach(clid_ctx_t *ctx);
int CliOutputMgr_Init(clid_ctx_t *ctx);
int clix_getakver(clid_ctx_t *ctx);
int clix_help_usage(clid_ctx_t *ctx, const char *progname);
void clix_model_line(char *buf, size_t size);
// Script mode: the check pass and the execution pass; the run's result.
int clix_script_run(clid_ctx_t *ctx);
