/* The tables of the "Grunge" circuit, generated at build time (tools/gen_transistor_tables.cpp)
   and compiled in as read-only data: TOLVANE_TRANSISTOR_TABLES names the generated file. */
    .section .rodata
    .balign 64
    .globl kst_transistor_tables
    .hidden kst_transistor_tables
    .type kst_transistor_tables, @object
kst_transistor_tables:
    .incbin TOLVANE_TRANSISTOR_TABLES
    .globl kst_transistor_tables_end
    .hidden kst_transistor_tables_end
kst_transistor_tables_end:
    .size kst_transistor_tables, kst_transistor_tables_end - kst_transistor_tables

    .section .note.GNU-stack, "", @progbits
