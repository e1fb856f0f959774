/* Who sings a part, as the tools name and label it. The role numbers are the
 * ones ShowLyric2 answers; the labels are the library's own (the Big5 bytes
 * GetLyric(-1) writes), also in UTF-8 for output that is UTF-8. C, so that
 * the player (a C host) and the C++ tools share one copy. */
#ifndef SONVEX_TOOLS_ROLES_H
#define SONVEX_TOOLS_ROLES_H

#ifdef __cplusplus
extern "C" {
#endif

enum SonvexRole { SonvexRoleMale = 0, SonvexRoleFemale = 1, SonvexRoleChorus = 2 };

/* Whether role is one of the three above: a host may be handed any int. */
static inline int SonvexIsRole(int role) {
  return role >= SonvexRoleMale && role <= SonvexRoleChorus;
}

/* The role's English name: "male", "female", "chorus"; NULL for no role. */
static inline const char* SonvexRoleName(int role) {
  static const char* const names[] = {"male", "female", "chorus"};
  return SonvexIsRole(role) ? names[role] : 0;
}

/* The role's Chinese label in UTF-8: 男, 女, 合; NULL for no role. */
static inline const char* SonvexRoleLabelUtf8(int role) {
  static const char* const labels[] = {"\xE7\x94\xB7", "\xE5\xA5\xB3", "\xE5\x90\x88"};
  return SonvexIsRole(role) ? labels[role] : 0;
}

/* The same label as the library writes it, in Big5 whatever the file's code
 * page (two bytes each); NULL for no role. */
static inline const char* SonvexRoleLabelBig5(int role) {
  static const char* const labels[] = {"\xA8\x6B", "\xA4\x6B", "\xA6\x58"};
  return SonvexIsRole(role) ? labels[role] : 0;
}

/* Whether a part is led by its singer's label, as GetLyric(-1) leads it: each
 * part of a line of two parts, and a line's only part unless the male voice
 * sings it (unmarked text is his). */
static inline int SonvexPartIsLabelled(int partsInLine, int role) {
  return partsInLine > 1 || role != SonvexRoleMale;
}

#ifdef __cplusplus
}
#endif

#endif
