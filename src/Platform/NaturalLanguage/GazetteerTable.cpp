// The name tagger's word lists, taken into the program's read-only data as
// they are (a sorted text table), so a lookup reads them in place.
// SOLVANE_NAME_LISTS is the table's path as a string literal, set by the build.

__asm__(".section .rodata\n"
        ".global solvaneNameLists\n"
        ".type solvaneNameLists, @object\n"
        "solvaneNameLists:\n"
        ".incbin \"" SOLVANE_NAME_LISTS "\"\n"
        ".global solvaneNameListsEnd\n"
        ".type solvaneNameListsEnd, @object\n"
        "solvaneNameListsEnd:\n"
        ".byte 0\n"
        ".previous\n");
