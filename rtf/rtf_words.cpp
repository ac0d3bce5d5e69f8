/*
 * Tells whether a name is an RTF control word and of which kind, and whether a character forms a
 * control symbol. One hand-kept table of names and kinds is the source, and two lookup tables are
 * derived from it while compiling, so a new row needs no second edit except where a static_assert
 * fails. A lookup passes through cheap tests first: the length, then a bit mask chosen by the
 * first two letters, then a hash probe, and last a comparison of the names. Nothing here is
 * written at run time, so lookups need no set-up call and no locking.
 */
#include "rtf/rtf_words.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kap {
namespace {

// One-letter names for the kinds keep the rows of the table short enough to set several on a line.
// They sit in the unnamed namespace, so they can't clash with names in other source files.
constexpr RtfWordKind F = RtfWordKind::flag;
// A toggle can be switched off by its number, as \b starts bold and \b0 ends it. The number is not
// part of the name: the table has "b", and whoever parses the text has to split off the 0.
constexpr RtfWordKind T = RtfWordKind::toggle;
constexpr RtfWordKind V = RtfWordKind::value;
// The kind in a row is handed to callers of findRtfWord as it stands, and no check here can notice
// a wrong one. A slip between D and another letter still compiles, and shows only in how a caller
// treats the group that the word opens.
constexpr RtfWordKind D = RtfWordKind::destination;
// Symbol words have names made of letters, such as \emdash or \par, and are found through the
// table. The symbols made of one character that is no letter, such as \~, are not in it;
// isRtfSymbol answers for those.
constexpr RtfWordKind S = RtfWordKind::symbol;

// The index of Microsoft's RTF 1.9.1 reference (Word 2007), word by word with
// the kind it gives, sorted by bytes. Where the index
// writes a math word twice, in lower case and in camel case (\mlimloc,
// \mlimLoc), both are here; \ApplyBrkRules is the one word the index spells
// with a capital first letter. Of the words of the index of the RTF 1.6
// reference (Word 2000), gone through section by section, none is missing
// from the 1.9.1 index, so there were none to add.
constexpr RtfWord words[] = {
    {"ApplyBrkRules", F}, {"ab", T}, {"absh", V}, {"abslock", F}, {"absnoovrlp", T}, {"absw", V}, {"acaps", T},
    {"acccircle", T}, {"acccomma", T}, {"accdot", T}, {"accnone", T}, {"accunderdot", T}, {"acf", V},
    {"additive", F}, {"adeff", V}, {"adeflang", V}, {"adjustright", F}, {"adn", V}, {"aenddoc", F},
    {"aendnotes", F}, {"aexpnd", V}, {"af", V}, {"afelev", F}, {"afs", V}, {"aftnbj", F}, {"aftncn", D},
    {"aftnnalc", F}, {"aftnnar", F}, {"aftnnauc", F}, {"aftnnchi", F}, {"aftnnchosung", F}, {"aftnncnum", F},
    {"aftnndbar", F}, {"aftnndbnum", F}, {"aftnndbnumd", F}, {"aftnndbnumk", F}, {"aftnndbnumt", F},
    {"aftnnganada", F}, {"aftnngbnum", F}, {"aftnngbnumd", F}, {"aftnngbnumk", F}, {"aftnngbnuml", F},
    {"aftnnrlc", F}, {"aftnnruc", F}, {"aftnnzodiac", F}, {"aftnnzodiacd", F}, {"aftnnzodiacl", F},
    {"aftnrestart", F}, {"aftnrstcont", F}, {"aftnsep", D}, {"aftnsepc", D}, {"aftnstart", V}, {"aftntj", F},
    {"ai", T}, {"alang", V}, {"allowfieldendsel", F}, {"allprot", F}, {"alntblind", F}, {"alt", F},
    {"animtext", V}, {"annotation", D}, {"annotprot", F}, {"ansi", F}, {"ansicpg", V}, {"aoutl", T},
    {"ascaps", T}, {"ashad", T}, {"asianbrkrule", F}, {"aspalpha", T}, {"aspnum", T}, {"astrike", T},
    {"atnauthor", D}, {"atndate", D}, {"atnicn", D}, {"atnid", D}, {"atnparent", D}, {"atnref", D},
    {"atntime", D}, {"atrfend", D}, {"atrfstart", D}, {"aul", T}, {"auld", T}, {"auldb", T}, {"aulnone", T},
    {"aulw", T}, {"aup", V}, {"author", D}, {"autofmtoverride", F}, {"b", T}, {"background", D}, {"bdbfhdr", F},
    {"bdrrlswsix", F}, {"bgbdiag", F}, {"bgcross", F}, {"bgdcross", F}, {"bgdkbdiag", F}, {"bgdkcross", F},
    {"bgdkdcross", F}, {"bgdkfdiag", F}, {"bgdkhoriz", F}, {"bgdkvert", F}, {"bgfdiag", F}, {"bghoriz", F},
    {"bgvert", F}, {"bin", V}, {"binfsxn", V}, {"binsxn", V}, {"bkmkcolf", V}, {"bkmkcoll", V}, {"bkmkend", D},
    {"bkmkpub", F}, {"bkmkstart", D}, {"bliptag", V}, {"blipuid", D}, {"blipupi", V}, {"blue", V},
    {"bookfold", F}, {"bookfoldrev", F}, {"bookfoldsheets", V}, {"box", F}, {"brdrart", V}, {"brdrb", F},
    {"brdrbar", F}, {"brdrbtw", F}, {"brdrcf", V}, {"brdrdash", F}, {"brdrdashd", F}, {"brdrdashdd", F},
    {"brdrdashdot", F}, {"brdrdashdotdot", F}, {"brdrdashdotstr", F}, {"brdrdashsm", F}, {"brdrdb", F},
    {"brdrdot", F}, {"brdremboss", F}, {"brdrengrave", F}, {"brdrframe", F}, {"brdrhair", F}, {"brdrinset", F},
    {"brdrl", F}, {"brdrnil", F}, {"brdrnone", F}, {"brdroutset", F}, {"brdrr", F}, {"brdrs", F}, {"brdrsh", F},
    {"brdrt", F}, {"brdrtbl", F}, {"brdrth", F}, {"brdrthtnlg", F}, {"brdrthtnmg", F}, {"brdrthtnsg", F},
    {"brdrtnthlg", F}, {"brdrtnthmg", F}, {"brdrtnthsg", F}, {"brdrtnthtnlg", F}, {"brdrtnthtnmg", F},
    {"brdrtnthtnsg", F}, {"brdrtriple", F}, {"brdrw", V}, {"brdrwavy", F}, {"brdrwavydb", F}, {"brkfrm", F},
    {"brsp", V}, {"bullet", S}, {"buptim", D}, {"bxe", F}, {"caccentfive", F}, {"caccentfour", F},
    {"caccentone", F}, {"caccentsix", F}, {"caccentthree", F}, {"caccenttwo", F}, {"cachedcolbal", F},
    {"caps", T}, {"category", D}, {"cb", V}, {"cbackgroundone", F}, {"cbackgroundtwo", F}, {"cbpat", V},
    {"cchs", V}, {"cell", S}, {"cellx", V}, {"cf", V}, {"cfollowedhyperlink", F}, {"cfpat", V}, {"cgrid", V},
    {"charrsid", V}, {"charscalex", V}, {"chatn", S}, {"chbgbdiag", F}, {"chbgcross", F}, {"chbgdcross", F},
    {"chbgdkbdiag", F}, {"chbgdkcross", F}, {"chbgdkdcross", F}, {"chbgdkfdiag", F}, {"chbgdkhoriz", F},
    {"chbgdkvert", F}, {"chbgfdiag", F}, {"chbghoriz", F}, {"chbgvert", F}, {"chbrdr", F}, {"chcbpat", V},
    {"chcfpat", V}, {"chdate", S}, {"chdpa", S}, {"chdpl", S}, {"chftn", S}, {"chftnsep", S}, {"chftnsepc", S},
    {"chhres", V}, {"chpgn", S}, {"chshdng", V}, {"chtime", S}, {"chyperlink", F}, {"clFitText", F},
    {"clNoWrap", F}, {"clbgbdiag", F}, {"clbgcross", F}, {"clbgdcross", F}, {"clbgdkbdiag", F},
    {"clbgdkcross", F}, {"clbgdkdcross", F}, {"clbgdkfdiag", F}, {"clbgdkhor", F}, {"clbgdkvert", F},
    {"clbgfdiag", F}, {"clbghoriz", F}, {"clbgvert", F}, {"clbrdrb", F}, {"clbrdrl", F}, {"clbrdrr", F},
    {"clbrdrt", F}, {"clcbpat", V}, {"clcbpatraw", V}, {"clcfpat", V}, {"clcfpatraw", V}, {"cldel", F},
    {"cldelauth", V}, {"cldeldttm", V}, {"cldgll", F}, {"cldglu", F}, {"clftsWidth", V}, {"clhidemark", F},
    {"clins", F}, {"clinsauth", V}, {"clinsdttm", V}, {"clmgf", F}, {"clmrg", F}, {"clmrgd", F},
    {"clmrgdauth", V}, {"clmrgddttm", V}, {"clmrgdr", F}, {"clpadb", V}, {"clpadfb", V}, {"clpadfl", V},
    {"clpadfr", V}, {"clpadft", V}, {"clpadl", V}, {"clpadr", V}, {"clpadt", V}, {"clshdng", V},
    {"clshdngraw", V}, {"clshdrawnil", F}, {"clspb", V}, {"clspfb", V}, {"clspfl", V}, {"clspfr", V},
    {"clspft", V}, {"clspl", V}, {"clsplit", F}, {"clsplitr", F}, {"clspr", V}, {"clspt", V}, {"cltxbtlr", F},
    {"cltxlrtb", F}, {"cltxlrtbv", F}, {"cltxtbrl", F}, {"cltxtbrlv", F}, {"clvertalb", F}, {"clvertalc", F},
    {"clvertalt", F}, {"clvmgf", F}, {"clvmrg", F}, {"clwWidth", V}, {"cmaindarkone", F}, {"cmaindarktwo", F},
    {"cmainlightone", F}, {"cmainlighttwo", F}, {"collapsed", F}, {"colno", V}, {"colorschememapping", D},
    {"colortbl", D}, {"cols", V}, {"colsr", V}, {"colsx", V}, {"column", S}, {"colw", V}, {"comment", D},
    {"company", D}, {"contextualspace", F}, {"cpg", V}, {"crauth", V}, {"crdate", V}, {"creatim", D}, {"cs", V},
    {"cshade", V}, {"ctextone", F}, {"ctexttwo", F}, {"ctint", V}, {"ctrl", F}, {"cts", V}, {"cufi", V},
    {"culi", V}, {"curi", V}, {"cvmme", F}, {"datafield", D}, {"datastore", D}, {"date", F}, {"dbch", F},
    {"defchp", D}, {"deff", V}, {"defformat", F}, {"deflang", V}, {"deflangfe", V}, {"defpap", D},
    {"defshp", F}, {"deftab", V}, {"deleted", T}, {"delrsid", V}, {"dfrauth", V}, {"dfrdate", V},
    {"dfrmtxtx", V}, {"dfrmtxty", V}, {"dfrstart", V}, {"dfrstop", V}, {"dfrxst", V}, {"dghorigin", V},
    {"dghshow", V}, {"dghspace", V}, {"dgmargin", F}, {"dgsnap", F}, {"dgvorigin", V}, {"dgvshow", V},
    {"dgvspace", V}, {"dibitmap", V}, {"disabled", T}, {"dn", V}, {"dntblnsbdb", F}, {"do", D},
    {"dobxcolumn", F}, {"dobxmargin", F}, {"dobxpage", F}, {"dobymargin", F}, {"dobypage", F}, {"dobypara", F},
    {"doccomm", D}, {"doctemp", F}, {"doctype", V}, {"docvar", D}, {"dodhgt", V}, {"dolock", F},
    {"donotembedlingdata", V}, {"donotembedsysfont", V}, {"donotshowcomments", F}, {"donotshowinsdel", F},
    {"donotshowmarkup", F}, {"donotshowprops", F}, {"dpaendhol", F}, {"dpaendl", V}, {"dpaendsol", F},
    {"dpaendw", V}, {"dparc", F}, {"dparcflipx", F}, {"dparcflipy", F}, {"dpastarthol", F}, {"dpastartl", V},
    {"dpastartsol", F}, {"dpastartw", V}, {"dpcallout", F}, {"dpcoa", V}, {"dpcoaccent", F}, {"dpcobestfit", F},
    {"dpcoborder", F}, {"dpcodabs", F}, {"dpcodbottom", F}, {"dpcodcenter", F}, {"dpcodescent", V},
    {"dpcodtop", F}, {"dpcolength", V}, {"dpcominusx", F}, {"dpcominusy", F}, {"dpcooffset", V},
    {"dpcosmarta", F}, {"dpcotdouble", F}, {"dpcotright", F}, {"dpcotsingle", F}, {"dpcottriple", F},
    {"dpcount", V}, {"dpellipse", F}, {"dpendgroup", F}, {"dpfillbgcb", V}, {"dpfillbgcg", V},
    {"dpfillbgcr", V}, {"dpfillbggray", V}, {"dpfillbgpal", F}, {"dpfillfgcb", V}, {"dpfillfgcg", V},
    {"dpfillfgcr", V}, {"dpfillfggray", V}, {"dpfillfgpal", F}, {"dpfillpat", V}, {"dpgroup", F}, {"dpline", F},
    {"dplinecob", V}, {"dplinecog", V}, {"dplinecor", V}, {"dplinedado", F}, {"dplinedadodo", F},
    {"dplinedash", F}, {"dplinedot", F}, {"dplinegray", V}, {"dplinehollow", F}, {"dplinepal", F},
    {"dplinesolid", F}, {"dplinew", V}, {"dppolycount", V}, {"dppolygon", F}, {"dppolyline", F}, {"dpptx", V},
    {"dppty", V}, {"dprect", F}, {"dproundr", F}, {"dpshadow", F}, {"dpshadx", V}, {"dpshady", V},
    {"dptxbtlr", F}, {"dptxbx", F}, {"dptxbxmar", V}, {"dptxbxtext", D}, {"dptxlrtb", F}, {"dptxlrtbv", F},
    {"dptxtbrl", F}, {"dptxtbrlv", F}, {"dpx", V}, {"dpxsize", V}, {"dpy", V}, {"dpysize", V}, {"dropcapli", V},
    {"dropcapt", V}, {"ds", V}, {"dxfrtext", V}, {"dy", V}, {"ebcend", D}, {"ebcstart", D}, {"edmins", V},
    {"embo", T}, {"emdash", S}, {"emfblip", F}, {"emspace", S}, {"endash", S}, {"enddoc", F}, {"endnhere", F},
    {"endnotes", F}, {"enforceprot", V}, {"enspace", S}, {"expnd", V}, {"expndtw", V}, {"expshrtn", F},
    {"f", V}, {"faauto", F}, {"facenter", F}, {"facingp", F}, {"factoidname", D}, {"fafixed", F}, {"fahang", F},
    {"falt", D}, {"faroman", F}, {"favar", F}, {"fbias", V}, {"fbidi", F}, {"fbidis", F}, {"fbimajor", F},
    {"fbiminor", F}, {"fchars", D}, {"fcharset", V}, {"fcs", V}, {"fdbmajor", F}, {"fdbminor", F},
    {"fdecor", F}, {"felnbrelev", F}, {"fet", V}, {"fetch", F}, {"ffdefres", V}, {"ffdeftext", D},
    {"ffentrymcr", D}, {"ffexitmcr", D}, {"ffformat", D}, {"ffhaslistbox", V}, {"ffhelptext", D}, {"ffhps", V},
    {"ffl", D}, {"ffmaxlen", V}, {"ffname", D}, {"ffownhelp", V}, {"ffownstat", V}, {"ffprot", V},
    {"ffrecalc", V}, {"ffres", V}, {"ffsize", V}, {"ffstattext", D}, {"fftype", V}, {"fftypetxt", V},
    {"fhimajor", F}, {"fhiminor", F}, {"fi", V}, {"fid", V}, {"field", D}, {"file", D}, {"filetbl", D},
    {"fittext", V}, {"fjgothic", F}, {"fjminchou", F}, {"fldalt", F}, {"flddirty", F}, {"fldedit", F},
    {"fldinst", D}, {"fldlock", F}, {"fldpriv", F}, {"fldrslt", D}, {"fldtype", D}, {"flomajor", F},
    {"flominor", F}, {"fmodern", F}, {"fn", V}, {"fname", D}, {"fnetwork", F}, {"fnil", F}, {"fnonfilesys", F},
    {"fontemb", D}, {"fontfile", D}, {"fonttbl", D}, {"footer", D}, {"footerf", D}, {"footerl", D},
    {"footerr", D}, {"footery", V}, {"footnote", D}, {"forceupgrade", F}, {"formdisp", F}, {"formfield", D},
    {"formprot", F}, {"formshade", F}, {"fosnum", V}, {"fprq", V}, {"fracwidth", F}, {"frelative", V},
    {"frmtxbtlr", F}, {"frmtxlrtb", F}, {"frmtxlrtbv", F}, {"frmtxtbrl", F}, {"frmtxtbrlv", F}, {"froman", F},
    {"fromhtml", V}, {"fromtext", F}, {"fs", V}, {"fscript", F}, {"fswiss", F}, {"ftech", F}, {"ftnalt", F},
    {"ftnbj", F}, {"ftncn", D}, {"ftnil", F}, {"ftnlytwnine", F}, {"ftnnalc", F}, {"ftnnar", F}, {"ftnnauc", F},
    {"ftnnchi", F}, {"ftnnchosung", F}, {"ftnncnum", F}, {"ftnndbar", F}, {"ftnndbnum", F}, {"ftnndbnumd", F},
    {"ftnndbnumk", F}, {"ftnndbnumt", F}, {"ftnnganada", F}, {"ftnngbnum", F}, {"ftnngbnumd", F},
    {"ftnngbnumk", F}, {"ftnngbnuml", F}, {"ftnnrlc", F}, {"ftnnruc", F}, {"ftnnzodiac", F}, {"ftnnzodiacd", F},
    {"ftnnzodiacl", F}, {"ftnrestart", F}, {"ftnrstcont", F}, {"ftnrstpg", F}, {"ftnsep", D}, {"ftnsepc", D},
    {"ftnstart", V}, {"ftntj", F}, {"fttruetype", F}, {"fvaliddos", F}, {"fvalidhpfs", F}, {"fvalidmac", F},
    {"fvalidntfs", F}, {"g", D}, {"gcw", V}, {"generator", D}, {"green", V}, {"grfdocevents", V},
    {"gridtbl", D}, {"gutter", V}, {"gutterprl", F}, {"guttersxn", V}, {"header", D}, {"headerf", D},
    {"headerl", D}, {"headerr", D}, {"headery", V}, {"hich", F}, {"highlight", V}, {"hl", D}, {"hlfr", D},
    {"hlinkbase", D}, {"hlloc", D}, {"hlsrc", D}, {"horzdoc", F}, {"horzsect", F}, {"horzvert", V}, {"hr", V},
    {"hres", V}, {"hrule", F}, {"hsv", D}, {"htmautsp", F}, {"htmlbase", F}, {"htmlrtf", T}, {"htmltag", D},
    {"hwelev", F}, {"hyphauto", T}, {"hyphcaps", T}, {"hyphconsec", V}, {"hyphhotz", V}, {"hyphpar", T},
    {"i", T}, {"id", V}, {"ignoremixedcontent", V}, {"ilfomacatclnup", V}, {"ilvl", V}, {"impr", T},
    {"indmirror", F}, {"indrlsweleven", F}, {"info", D}, {"insrsid", V}, {"intbl", F}, {"ipgp", V}, {"irow", V},
    {"irowband", V}, {"itap", V}, {"ixe", F}, {"jclisttab", F}, {"jcompress", F}, {"jexpand", F}, {"jis", F},
    {"jpegblip", F}, {"jsksu", F}, {"keep", F}, {"keepn", F}, {"kerning", V}, {"keycode", D}, {"keywords", D},
    {"krnprsnet", F}, {"ksulang", V}, {"landscape", F}, {"lang", V}, {"langfe", V}, {"langfenp", V},
    {"langnp", V}, {"lastrow", F}, {"latentstyles", D}, {"lbr", V}, {"lchars", D}, {"ldblquote", S},
    {"level", V}, {"levelfollow", V}, {"levelindent", V}, {"leveljc", V}, {"leveljcn", V}, {"levellegal", V},
    {"levelnfc", V}, {"levelnfcn", V}, {"levelnorestart", V}, {"levelnumbers", D}, {"levelold", V},
    {"levelpicture", V}, {"levelpicturenosize", F}, {"levelprev", V}, {"levelprevspace", V}, {"levelspace", V},
    {"levelstartat", V}, {"leveltemplateid", V}, {"leveltext", D}, {"lfolevel", D}, {"li", V}, {"lin", V},
    {"line", S}, {"linebetcol", F}, {"linecont", F}, {"linemod", V}, {"lineppage", F}, {"linerestart", F},
    {"linestart", V}, {"linestarts", V}, {"linex", V}, {"linkself", F}, {"linkstyles", F}, {"linkval", D},
    {"lisa", V}, {"lisb", V}, {"list", D}, {"listhybrid", F}, {"listid", V}, {"listlevel", D}, {"listname", D},
    {"listoverride", D}, {"listoverridecount", V}, {"listoverrideformat", V}, {"listoverridestartat", F},
    {"listoverridetable", D}, {"listpicture", D}, {"listrestarthdn", V}, {"listsimple", V}, {"liststyleid", V},
    {"liststylename", D}, {"listtable", D}, {"listtemplateid", V}, {"listtext", D}, {"lnbrkrule", F},
    {"lndscpsxn", F}, {"lnongrid", F}, {"loch", F}, {"lquote", S}, {"ls", V}, {"lsdlocked", V},
    {"lsdlockeddef", V}, {"lsdlockedexcept", D}, {"lsdpriority", V}, {"lsdprioritydef", V}, {"lsdqformat", V},
    {"lsdqformatdef", V}, {"lsdsemihidden", V}, {"lsdsemihiddendef", V}, {"lsdstimax", V}, {"lsdunhideused", V},
    {"lsdunhideuseddef", V}, {"ltrch", F}, {"ltrdoc", F}, {"ltrmark", S}, {"ltrpar", F}, {"ltrrow", F},
    {"ltrsect", F}, {"lvltentative", F}, {"lytcalctblwd", F}, {"lytexcttp", F}, {"lytprtmet", F},
    {"lyttblrtgr", F}, {"mac", F}, {"macc", D}, {"maccPr", D}, {"macpict", F}, {"mailmerge", D},
    {"makebackup", F}, {"maln", D}, {"malnScr", D}, {"manager", D}, {"margPr", D}, {"margSz", V}, {"margb", V},
    {"margbsxn", V}, {"margl", V}, {"marglsxn", V}, {"margmirror", F}, {"margmirsxn", F}, {"margr", V},
    {"margrsxn", V}, {"margt", V}, {"margtsxn", V}, {"mbar", D}, {"mbarPr", D}, {"mbaseJc", D}, {"mbegChr", D},
    {"mborderBox", D}, {"mborderBoxPr", D}, {"mbox", D}, {"mboxPr", D}, {"mbrk", V}, {"mbrkBin", V},
    {"mbrkBinSub", V}, {"mcGp", V}, {"mcGpRule", V}, {"mcSp", V}, {"mchr", D}, {"mcount", D}, {"mctrlPr", D},
    {"md", D}, {"mdPr", D}, {"mdefJc", V}, {"mdeg", D}, {"mdegHide", D}, {"mden", D}, {"mdiff", D},
    {"mdiffSty", V}, {"mdispDef", V}, {"mdispdef", V}, {"me", D}, {"mendChr", D}, {"meqArr", D},
    {"meqArrPr", D}, {"mf", D}, {"mfName", D}, {"mfPr", D}, {"mfunc", D}, {"mfuncPr", D}, {"mgroupChr", D},
    {"mgroupChrPr", D}, {"mgrow", D}, {"mhideBot", D}, {"mhideLeft", D}, {"mhideRight", D}, {"mhideTop", D},
    {"mhtmltag", D}, {"min", V}, {"mintLim", V}, {"minterSp", V}, {"mintraSp", V}, {"mjc", V}, {"mlMargin", V},
    {"mlim", D}, {"mlimLoc", D}, {"mlimLow", D}, {"mlimLowPr", D}, {"mlimUpp", D}, {"mlimUppPr", D},
    {"mlimloc", D}, {"mlimlow", D}, {"mlimlowPr", D}, {"mlimupp", D}, {"mlimuppPr", D}, {"mlit", F}, {"mm", D},
    {"mmPr", D}, {"mmaddfieldname", D}, {"mmath", D}, {"mmathFont", V}, {"mmathPict", D}, {"mmathPr", D},
    {"mmattach", F}, {"mmaxDist", D}, {"mmaxdist", D}, {"mmblanklines", F}, {"mmblanklinks", F}, {"mmc", D},
    {"mmcJc", D}, {"mmcPr", D}, {"mmconnectstr", D}, {"mmconnectstrdata", D}, {"mmcs", D}, {"mmdatasource", D},
    {"mmdatatypeaccess", F}, {"mmdatatypeexcel", F}, {"mmdatatypefile", F}, {"mmdatatypeodbc", F},
    {"mmdatatypeodso", F}, {"mmdatatypeqt", F}, {"mmdefaultsql", F}, {"mmdestemail", F}, {"mmdestfax", F},
    {"mmdestnewdoc", F}, {"mmdestprinter", F}, {"mmerrors", V}, {"mmfttypeaddress", F}, {"mmfttypebarcode", F},
    {"mmfttypedbcolumn", F}, {"mmfttypemapped", F}, {"mmfttypenull", F}, {"mmfttypesalutation", F},
    {"mmheadersource", D}, {"mmjdsotype", V}, {"mmlinktoquery", F}, {"mmmailsubject", D},
    {"mmmaintypecatalog", F}, {"mmmaintypeemail", F}, {"mmmaintypeenvelopes", F}, {"mmmaintypefax", F},
    {"mmmaintypelabels", F}, {"mmmaintypeletters", F}, {"mmodso", D}, {"mmodsoactive", V},
    {"mmodsocoldelim", V}, {"mmodsocolumn", V}, {"mmodsodynaddr", V}, {"mmodsofhdr", V}, {"mmodsofilter", D},
    {"mmodsofldmpdata", D}, {"mmodsofmcolumn", V}, {"mmodsohash", V}, {"mmodsolid", V}, {"mmodsomappedname", D},
    {"mmodsoname", D}, {"mmodsorecipdata", D}, {"mmodsosort", D}, {"mmodsosrc", D}, {"mmodsotable", D},
    {"mmodsoudl", D}, {"mmodsoudldata", D}, {"mmodsouniquetag", D}, {"mmquery", D}, {"mmr", D}, {"mmreccur", V},
    {"mmshowdata", F}, {"mnary", D}, {"mnaryLim", V}, {"mnaryPr", D}, {"mnoBreak", D}, {"mnor", F}, {"mnum", D},
    {"mo", V}, {"moMath", D}, {"moMathPara", D}, {"moMathParaPr", D}, {"mobjDist", D}, {"mopEmu", D},
    {"mphant", D}, {"mphantPr", D}, {"mplcHide", D}, {"mpos", D}, {"mpostSp", V}, {"mpreSp", V}, {"mr", D},
    {"mrMargin", V}, {"mrPr", D}, {"mrSp", V}, {"mrSpRule", V}, {"mrad", D}, {"mradPr", D}, {"msPre", D},
    {"msPrePr", D}, {"msSub", D}, {"msSubPr", D}, {"msSubSup", D}, {"msSubSupPr", D}, {"msSup", D},
    {"msSupPr", D}, {"mscr", V}, {"msepChr", D}, {"mshow", D}, {"mshp", D}, {"msmallFrac", V}, {"msmcap", F},
    {"mstrikeBLTR", D}, {"mstrikeH", D}, {"mstrikeTLBR", D}, {"mstrikeV", D}, {"msty", V}, {"msub", D},
    {"msubHide", D}, {"msup", D}, {"msupHide", D}, {"mtransp", D}, {"mtype", D}, {"muser", F}, {"mvauth", V},
    {"mvdate", V}, {"mvertJc", D}, {"mvf", F}, {"mvfmf", D}, {"mvfml", D}, {"mvt", F}, {"mvtof", D},
    {"mvtol", D}, {"mwrapIndent", V}, {"mwrapRight", V}, {"mzeroAsc", D}, {"mzeroDesc", D}, {"mzeroWid", D},
    {"nestcell", S}, {"nestrow", S}, {"nesttableprops", D}, {"newtblstyruls", F}, {"nextfile", D},
    {"noafcnsttbl", F}, {"nobrkwrptbl", F}, {"nocolbal", F}, {"nocompatoptions", F}, {"nocwrap", F},
    {"nocxsptable", F}, {"noextrasprl", F}, {"nofchars", V}, {"nofcharsws", V}, {"nofeaturethrottle", F},
    {"nofpages", V}, {"nofwords", V}, {"nogrowautofit", F}, {"noindnmbrts", F}, {"nojkernpunct", F},
    {"nolead", F}, {"noline", F}, {"nolnhtadjtbl", F}, {"nonesttables", D}, {"nonshppict", F},
    {"nooverflow", F}, {"noproof", F}, {"noqfpromote", F}, {"nosectexpand", F}, {"nosnaplinegrid", F},
    {"nospaceforul", F}, {"nosupersub", F}, {"notabind", F}, {"notbrkcnstfrctbl", F}, {"notcvasp", F},
    {"notvatxbx", F}, {"nouicompat", F}, {"noultrlspc", F}, {"nowidctlpar", F}, {"nowrap", F}, {"nowwrap", F},
    {"noxlattoyen", F}, {"objalias", D}, {"objalign", V}, {"objattph", F}, {"objautlink", F}, {"objclass", D},
    {"objcropb", V}, {"objcropl", V}, {"objcropr", V}, {"objcropt", V}, {"objdata", D}, {"object", D},
    {"objemb", F}, {"objh", V}, {"objhtml", F}, {"objicemb", F}, {"objlink", F}, {"objlock", F}, {"objname", D},
    {"objocx", F}, {"objpub", F}, {"objscalex", V}, {"objscaley", V}, {"objsect", D}, {"objsetsize", F},
    {"objsub", F}, {"objtime", D}, {"objtransy", V}, {"objupdate", F}, {"objw", V}, {"ogutter", V},
    {"oldas", F}, {"oldcprops", D}, {"oldlinewrap", F}, {"oldpprops", D}, {"oldsprops", D}, {"oldtprops", D},
    {"oleclsid", D}, {"operator", D}, {"otblrul", F}, {"outl", T}, {"outlinelevel", V}, {"overlay", F},
    {"page", S}, {"pagebb", F}, {"panose", D}, {"paperh", V}, {"paperw", V}, {"par", S}, {"pararsid", V},
    {"pard", F}, {"password", D}, {"passwordhash", D}, {"pc", F}, {"pca", F}, {"pgbrdrb", F}, {"pgbrdrfoot", F},
    {"pgbrdrhead", F}, {"pgbrdrl", F}, {"pgbrdropt", V}, {"pgbrdrr", F}, {"pgbrdrsnap", F}, {"pgbrdrt", F},
    {"pghsxn", V}, {"pgnbidia", F}, {"pgnbidib", F}, {"pgnchosung", F}, {"pgncnum", F}, {"pgncont", F},
    {"pgndbnum", F}, {"pgndbnumd", F}, {"pgndbnumk", F}, {"pgndbnumt", F}, {"pgndec", F}, {"pgndecd", F},
    {"pgnganada", F}, {"pgngbnum", F}, {"pgngbnumd", F}, {"pgngbnumk", F}, {"pgngbnuml", F}, {"pgnhindia", F},
    {"pgnhindib", F}, {"pgnhindic", F}, {"pgnhindid", F}, {"pgnhn", V}, {"pgnhnsc", F}, {"pgnhnsh", F},
    {"pgnhnsm", F}, {"pgnhnsn", F}, {"pgnhnsp", F}, {"pgnid", F}, {"pgnlcltr", F}, {"pgnlcrm", F},
    {"pgnrestart", F}, {"pgnstart", V}, {"pgnstarts", V}, {"pgnthaia", F}, {"pgnthaib", F}, {"pgnthaic", F},
    {"pgnucltr", F}, {"pgnucrm", F}, {"pgnvieta", F}, {"pgnx", V}, {"pgny", V}, {"pgnzodiac", F},
    {"pgnzodiacd", F}, {"pgnzodiacl", F}, {"pgp", D}, {"pgptbl", D}, {"pgwsxn", V}, {"phcol", F}, {"phmrg", F},
    {"phpg", F}, {"picbmp", F}, {"picbpp", V}, {"piccropb", V}, {"piccropl", V}, {"piccropr", V},
    {"piccropt", V}, {"pich", V}, {"pichgoal", V}, {"picprop", D}, {"picscaled", F}, {"picscalex", V},
    {"picscaley", V}, {"pict", D}, {"picw", V}, {"picwgoal", V}, {"pindtabqc", F}, {"pindtabql", F},
    {"pindtabqr", F}, {"plain", F}, {"pmartabqc", F}, {"pmartabql", F}, {"pmartabqr", F}, {"pmmetafile", V},
    {"pn", D}, {"pnacross", F}, {"pnaiu", F}, {"pnaiud", F}, {"pnaiueo", F}, {"pnaiueod", F}, {"pnb", T},
    {"pnbidia", F}, {"pnbidib", F}, {"pncaps", T}, {"pncard", F}, {"pncf", V}, {"pnchosung", F}, {"pncnum", F},
    {"pndbnum", F}, {"pndbnumd", F}, {"pndbnumk", F}, {"pndbnuml", F}, {"pndbnumt", F}, {"pndec", F},
    {"pndecd", F}, {"pnf", V}, {"pnfs", V}, {"pnganada", F}, {"pngblip", F}, {"pngbnum", F}, {"pngbnumd", F},
    {"pngbnumk", F}, {"pngbnuml", F}, {"pnhang", F}, {"pni", T}, {"pnindent", V}, {"pniroha", F},
    {"pnirohad", F}, {"pnlcltr", F}, {"pnlcrm", F}, {"pnlvl", V}, {"pnlvlblt", F}, {"pnlvlbody", F},
    {"pnlvlcont", F}, {"pnnumonce", F}, {"pnord", F}, {"pnordt", F}, {"pnprev", F}, {"pnqc", F}, {"pnql", F},
    {"pnqr", F}, {"pnrauth", V}, {"pnrdate", V}, {"pnrestart", F}, {"pnrnfc", V}, {"pnrnot", F}, {"pnrpnbr", V},
    {"pnrrgb", V}, {"pnrstart", V}, {"pnrstop", V}, {"pnrxst", V}, {"pnscaps", T}, {"pnseclvl", D}, {"pnsp", V},
    {"pnstart", V}, {"pnstrike", T}, {"pntext", D}, {"pntxta", D}, {"pntxtb", D}, {"pnucltr", F}, {"pnucrm", F},
    {"pnul", T}, {"pnuld", F}, {"pnuldash", F}, {"pnuldashd", F}, {"pnuldashdd", F}, {"pnuldb", F},
    {"pnulhair", F}, {"pnulnone", F}, {"pnulth", F}, {"pnulw", F}, {"pnulwave", F}, {"pnzodiac", F},
    {"pnzodiacd", F}, {"pnzodiacl", F}, {"posnegx", V}, {"posnegy", V}, {"posx", V}, {"posxc", F}, {"posxi", F},
    {"posxl", F}, {"posxo", F}, {"posxr", F}, {"posy", V}, {"posyb", F}, {"posyc", F}, {"posyil", F},
    {"posyin", F}, {"posyout", F}, {"posyt", F}, {"prauth", V}, {"prcolbl", F}, {"prdate", V}, {"printdata", F},
    {"printim", D}, {"private", D}, {"propname", D}, {"proptype", V}, {"protect", T}, {"protend", D},
    {"protlevel", V}, {"protstart", D}, {"protusertbl", D}, {"psover", F}, {"psz", V}, {"ptabldot", F},
    {"ptablmdot", F}, {"ptablminus", F}, {"ptablnone", F}, {"ptabluscore", F}, {"pubauto", F}, {"pvmrg", F},
    {"pvpara", F}, {"pvpg", F}, {"pwd", V}, {"pxe", D}, {"qc", F}, {"qd", F}, {"qj", F}, {"qk", V}, {"ql", F},
    {"qmspace", S}, {"qr", F}, {"qt", F}, {"rawclbgbdiag", F}, {"rawclbgcross", F}, {"rawclbgdcross", F},
    {"rawclbgdkbdiag", F}, {"rawclbgdkcross", F}, {"rawclbgdkdcross", F}, {"rawclbgdkfdiag", F},
    {"rawclbgdkhor", F}, {"rawclbgdkvert", F}, {"rawclbgfdiag", F}, {"rawclbghoriz", F}, {"rawclbgvert", F},
    {"rdblquote", S}, {"readonlyrecommended", F}, {"readprot", F}, {"red", V}, {"relyonvml", V}, {"remdttm", F},
    {"rempersonalinfo", F}, {"result", D}, {"revauth", V}, {"revauthdel", V}, {"revbar", V}, {"revdttm", V},
    {"revdttmdel", V}, {"revised", T}, {"revisions", F}, {"revprop", V}, {"revprot", F}, {"revtbl", D},
    {"revtim", D}, {"ri", V}, {"rin", V}, {"row", S}, {"rquote", S}, {"rsid", V}, {"rsidroot", V},
    {"rsidtbl", D}, {"rsltbmp", F}, {"rslthtml", F}, {"rsltmerge", F}, {"rsltpict", F}, {"rsltrtf", F},
    {"rslttxt", F}, {"rtf", D}, {"rtlch", F}, {"rtldoc", F}, {"rtlgutter", F}, {"rtlmark", S}, {"rtlpar", F},
    {"rtlrow", F}, {"rtlsect", F}, {"rxe", D}, {"s", V}, {"sa", V}, {"saauto", T}, {"saftnnalc", F},
    {"saftnnar", F}, {"saftnnauc", F}, {"saftnnchi", F}, {"saftnnchosung", F}, {"saftnncnum", F},
    {"saftnndbar", F}, {"saftnndbnum", F}, {"saftnndbnumd", F}, {"saftnndbnumk", F}, {"saftnndbnumt", F},
    {"saftnnganada", F}, {"saftnngbnum", F}, {"saftnngbnumd", F}, {"saftnngbnumk", F}, {"saftnngbnuml", F},
    {"saftnnrlc", F}, {"saftnnruc", F}, {"saftnnzodiac", F}, {"saftnnzodiacd", F}, {"saftnnzodiacl", F},
    {"saftnrestart", F}, {"saftnrstcont", F}, {"saftnstart", V}, {"sautoupd", F}, {"saveinvalidxml", F},
    {"saveprevpict", F}, {"sb", V}, {"sbasedon", V}, {"sbauto", T}, {"sbkcol", F}, {"sbkeven", F},
    {"sbknone", F}, {"sbkodd", F}, {"sbkpage", F}, {"sbys", F}, {"scaps", T}, {"scompose", F}, {"sec", V},
    {"sect", S}, {"sectd", F}, {"sectdefaultcl", F}, {"sectexpand", V}, {"sectlinegrid", V}, {"sectnum", S},
    {"sectrsid", V}, {"sectspecifycl", F}, {"sectspecifygen", F}, {"sectspecifyl", F}, {"sectunlocked", F},
    {"sftnbj", F}, {"sftnnalc", F}, {"sftnnar", F}, {"sftnnauc", F}, {"sftnnchi", F}, {"sftnnchosung", F},
    {"sftnncnum", F}, {"sftnndbar", F}, {"sftnndbnum", F}, {"sftnndbnumd", F}, {"sftnndbnumk", F},
    {"sftnndbnumt", F}, {"sftnnganada", F}, {"sftnngbnum", F}, {"sftnngbnumd", F}, {"sftnngbnumk", F},
    {"sftnngbnuml", F}, {"sftnnrlc", F}, {"sftnnruc", F}, {"sftnnzodiac", F}, {"sftnnzodiacd", F},
    {"sftnnzodiacl", F}, {"sftnrestart", F}, {"sftnrstcont", F}, {"sftnrstpg", F}, {"sftnstart", V},
    {"sftntj", F}, {"shad", T}, {"shading", V}, {"shidden", F}, {"shift", F}, {"showplaceholdtext", V},
    {"showxmlerrors", V}, {"shp", D}, {"shpbottom", V}, {"shpbxcolumn", F}, {"shpbxignore", F},
    {"shpbxmargin", F}, {"shpbxpage", F}, {"shpbyignore", F}, {"shpbymargin", F}, {"shpbypage", F},
    {"shpbypara", F}, {"shpfblwtxt", V}, {"shpfhdr", V}, {"shpgrp", D}, {"shpinst", D}, {"shpleft", V},
    {"shplid", V}, {"shplockanchor", F}, {"shppict", D}, {"shpright", V}, {"shprslt", D}, {"shptop", V},
    {"shptxt", D}, {"shpwr", V}, {"shpwrk", V}, {"shpz", V}, {"sl", V}, {"slink", V}, {"slmult", V},
    {"slocked", F}, {"sn", D}, {"snaptogridincell", F}, {"snext", V}, {"softcol", F}, {"softlheight", V},
    {"softline", F}, {"softpage", F}, {"sp", D}, {"spersonal", F}, {"spltpgpar", F}, {"splytwnine", F},
    {"spriority", V}, {"sprsbsp", F}, {"sprslnsp", F}, {"sprsspbf", F}, {"sprstsm", F}, {"sprstsp", F},
    {"spv", F}, {"sqformat", F}, {"srauth", V}, {"srdate", V}, {"sreply", F}, {"ssemihidden", V},
    {"staticval", D}, {"stextflow", V}, {"strike", T}, {"striked", T}, {"stshfbi", V}, {"stshfdbch", V},
    {"stshfhich", V}, {"stshfloch", V}, {"stylelock", F}, {"stylelockbackcomp", F}, {"stylelockenforced", F},
    {"stylelockqfset", F}, {"stylelocktheme", F}, {"stylesheet", D}, {"stylesortmethod", V}, {"styrsid", V},
    {"sub", F}, {"subdocument", V}, {"subfontbysize", F}, {"subject", D}, {"sunhideused", V}, {"super", F},
    {"sv", D}, {"svb", D}, {"swpbdr", F}, {"tab", S}, {"tabsnoovrlp", F}, {"taprtl", F}, {"tb", V},
    {"tblind", V}, {"tblindtype", V}, {"tbllkbestfit", F}, {"tbllkborder", F}, {"tbllkcolor", F},
    {"tbllkfont", F}, {"tbllkhdrcols", F}, {"tbllkhdrrows", F}, {"tbllklastcol", F}, {"tbllklastrow", F},
    {"tbllknocolband", F}, {"tbllknorowband", F}, {"tbllkshading", F}, {"tblrsid", V}, {"tc", D}, {"tcelld", F},
    {"tcf", V}, {"tcl", V}, {"tcn", F}, {"tdfrmtxtBottom", V}, {"tdfrmtxtLeft", V}, {"tdfrmtxtRight", V},
    {"tdfrmtxtTop", V}, {"template", D}, {"themedata", D}, {"themelang", V}, {"themelangcs", V},
    {"themelangfe", V}, {"time", F}, {"title", D}, {"titlepg", F}, {"tldot", F}, {"tleq", F}, {"tlhyph", F},
    {"tlmdot", F}, {"tlth", F}, {"tlul", F}, {"toplinepunct", F}, {"tphcol", F}, {"tphmrg", F}, {"tphpg", F},
    {"tposnegx", V}, {"tposnegy", V}, {"tposx", V}, {"tposxc", F}, {"tposxi", F}, {"tposxl", F}, {"tposxo", F},
    {"tposxr", F}, {"tposy", V}, {"tposyb", F}, {"tposyc", F}, {"tposyil", F}, {"tposyin", F}, {"tposyout", F},
    {"tposyt", F}, {"tpvmrg", F}, {"tpvpara", F}, {"tpvpg", F}, {"tqc", F}, {"tqdec", F}, {"tqr", F},
    {"trackformatting", V}, {"trackmoves", V}, {"transmf", F}, {"trauth", V}, {"trautofit", T},
    {"trbgbdiag", F}, {"trbgcross", F}, {"trbgdcross", F}, {"trbgdkbdiag", F}, {"trbgdkcross", F},
    {"trbgdkdcross", F}, {"trbgdkfdiag", F}, {"trbgdkhor", F}, {"trbgdkvert", F}, {"trbgfdiag", F},
    {"trbghoriz", F}, {"trbgvert", F}, {"trbrdrb", F}, {"trbrdrh", F}, {"trbrdrl", F}, {"trbrdrr", F},
    {"trbrdrt", F}, {"trbrdrv", F}, {"trcbpat", V}, {"trcfpat", V}, {"trdate", V}, {"trftsWidth", V},
    {"trftsWidthA", V}, {"trftsWidthB", V}, {"trgaph", V}, {"trhdr", F}, {"trkeep", F}, {"trkeepfollow", F},
    {"trleft", V}, {"trowd", F}, {"trpaddb", V}, {"trpaddfb", V}, {"trpaddfl", V}, {"trpaddfr", V},
    {"trpaddft", V}, {"trpaddl", V}, {"trpaddr", V}, {"trpaddt", V}, {"trpadob", V}, {"trpadofb", V},
    {"trpadofl", V}, {"trpadofr", V}, {"trpadoft", V}, {"trpadol", V}, {"trpador", V}, {"trpadot", V},
    {"trpat", V}, {"trqc", F}, {"trql", F}, {"trqr", F}, {"trrh", V}, {"trshdng", V}, {"trspdb", V},
    {"trspdfb", V}, {"trspdfl", V}, {"trspdfr", V}, {"trspdft", V}, {"trspdl", V}, {"trspdr", V}, {"trspdt", V},
    {"trspob", V}, {"trspofb", V}, {"trspofl", V}, {"trspofr", V}, {"trspoft", V}, {"trspol", V}, {"trspor", V},
    {"trspot", V}, {"truncatefontheight", F}, {"truncex", F}, {"trwWidth", V}, {"trwWidthA", V},
    {"trwWidthB", V}, {"ts", V}, {"tsbgbdiag", F}, {"tsbgcross", F}, {"tsbgdcross", F}, {"tsbgdkbdiag", F},
    {"tsbgdkcross", F}, {"tsbgdkdcross", F}, {"tsbgdkfdiag", F}, {"tsbgdkhor", F}, {"tsbgdkvert", F},
    {"tsbgfdiag", F}, {"tsbghoriz", F}, {"tsbgvert", F}, {"tsbrdrb", F}, {"tsbrdrdgl", F}, {"tsbrdrdgr", F},
    {"tsbrdrh", F}, {"tsbrdrl", F}, {"tsbrdrr", F}, {"tsbrdrt", F}, {"tsbrdrv", F}, {"tscbandhorzeven", F},
    {"tscbandhorzodd", F}, {"tscbandsh", V}, {"tscbandsv", V}, {"tscbandverteven", F}, {"tscbandvertodd", F},
    {"tscellcbpat", V}, {"tscellcfpat", V}, {"tscellpaddb", V}, {"tscellpaddfb", V}, {"tscellpaddfl", V},
    {"tscellpaddfr", V}, {"tscellpaddft", V}, {"tscellpaddl", V}, {"tscellpaddr", V}, {"tscellpaddt", V},
    {"tscellpct", V}, {"tscellwidth", V}, {"tscellwidthfts", V}, {"tscfirstcol", F}, {"tscfirstrow", F},
    {"tsclastcol", F}, {"tsclastrow", F}, {"tscnecell", F}, {"tscnwcell", F}, {"tscsecell", F},
    {"tscswcell", F}, {"tsd", F}, {"tsnowrap", F}, {"tsrowd", F}, {"tsvertalb", F}, {"tsvertalc", F},
    {"tsvertalt", F}, {"twoinone", V}, {"twoonone", F}, {"tx", V}, {"txbxtwalways", F}, {"txbxtwfirst", F},
    {"txbxtwfirstlast", F}, {"txbxtwlast", F}, {"txbxtwno", F}, {"txe", D}, {"u", V}, {"uc", V}, {"ud", D},
    {"ul", T}, {"ulc", V}, {"uld", F}, {"uldash", T}, {"uldashd", T}, {"uldashdd", T}, {"uldb", T},
    {"ulhair", T}, {"ulhwave", T}, {"ulldash", T}, {"ulnone", F}, {"ulth", T}, {"ulthd", T}, {"ulthdash", T},
    {"ulthdashd", T}, {"ulthdashdd", T}, {"ulthldash", T}, {"ululdbwave", T}, {"ulw", F}, {"ulwave", T},
    {"up", V}, {"upr", D}, {"urtf", V}, {"useltbaln", F}, {"usenormstyforlist", F}, {"userprops", D},
    {"usexform", F}, {"utinl", F}, {"v", T}, {"validatexml", V}, {"vern", V}, {"version", V}, {"vertal", F},
    {"vertalb", F}, {"vertalc", F}, {"vertalj", F}, {"vertalt", F}, {"vertdoc", F}, {"vertsect", F},
    {"viewbksp", V}, {"viewkind", V}, {"viewnobound", F}, {"viewscale", V}, {"viewzk", V}, {"wbitmap", V},
    {"wbmbitspixel", V}, {"wbmplanes", V}, {"wbmwidthbyte", V}, {"wbmwidthbytes", V}, {"webhidden", F},
    {"wgrffmtfilter", D}, {"widctlpar", F}, {"widowctrl", F}, {"windowcaption", D}, {"wmetafile", V},
    {"wpeqn", F}, {"wpjst", F}, {"wpsp", F}, {"wptab", F}, {"wraparound", F}, {"wrapdefault", F},
    {"wrapthrough", F}, {"wraptight", F}, {"wraptrsp", F}, {"writereservation", D}, {"writereservhash", D},
    {"wrppunct", F}, {"xe", D}, {"xef", V}, {"xform", D}, {"xmlattr", F}, {"xmlattrname", D}, {"xmlattrns", V},
    {"xmlattrvalue", D}, {"xmlclose", D}, {"xmlname", D}, {"xmlns", V}, {"xmlnstbl", D}, {"xmlopen", D},
    {"xmlsdttcell", F}, {"xmlsdttpara", F}, {"xmlsdttregular", F}, {"xmlsdttrow", F}, {"xmlsdttunknown", F},
    {"yr", V}, {"yts", V}, {"yxe", F}, {"zwbo", S}, {"zwj", S}, {"zwnbo", S}, {"zwnj", S},
};

// Walks the table once and compares neighbours. The strict < does two jobs: a pair out of order
// fails, and so does a name written twice, since equal names in a sorted list stand side by side.
// Bytes are compared, so capitals come before lower case: "ApplyBrkRules" precedes "ab", and
// "clNoWrap" precedes "clbgbdiag".
constexpr bool sortedAndUnique() {
    // Starts at 1 because each step looks back at i - 1; from 0 the subtraction would wrap round
    // to a huge index.
    for (std::size_t i = 1; i < std::size(words); ++i)
        if (!(words[i - 1].name < words[i].name)) return false;
    // A table of one row would also end here, as it has no neighbours to compare.
    return true;
}
// The hash lookup doesn't depend on the order; the check is there for the table itself and for
// those who read it through rtfWords. It also keeps out a second row for a name, which would take
// a slot of its own that no lookup reaches, so that its kind would be silently ignored.
static_assert(sortedAndUnique(), "the words sorted by bytes, each once");

// Measures the table while compiling, so that the constant from the header can be held against the
// real rows. The result has no use at run time.
constexpr std::size_t longest() {
    std::size_t length = 0;
    // Lengths are counted in bytes, which for these names is the same as letters.
    for (const RtfWord& word : words) length = std::max(length, word.name.size());
    return length;
}
// findRtfWord turns away names longer than longestRtfWord before it looks at anything else. Were
// the constant too small, the longest words would never be found; were it too large, nothing would
// be lost but the early exit. Asking for equality catches both, so adding a longer word, or
// removing the last one of the greatest length, means changing the constant in the header too.
static_assert(longest() == longestRtfWord);

// The words by a hash of their names, made at compile time: every text line
// asks for each of its words, and a probe or two costs a fifth of a binary
// search. Each slot holds a word's index + 1, or 0 when free; less than half
// of them are taken, so a name that is no word soon meets a free one.
constexpr std::size_t slotCount = 4096;
// Besides keeping the probes short, this bound carries two other rules. A free slot always exists,
// without which the loops in makeSlots and findRtfWord might never end. And an index + 1 stays
// below 2048, so it fits the 16 bits of a slot. If the table outgrows the bound, double slotCount:
// it has to stay a power of two, because slotCount - 1 is used as a bit mask.
static_assert(std::size(words) < slotCount / 2);

// Used both to fill the slots and to look names up, so the two can't drift apart. Each byte is
// mixed in by an exclusive or and then spread by the multiplication. For "b" (0x62) the start
// value 0x811C9DC5 becomes 0x811C9DA7, and the product, cut to 32 bits, is 0xE70C2DE5. Case
// counts: "mlimloc" and "mlimLoc" are hashed as different names.
constexpr std::uint32_t hashOf(std::string_view name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) {
        // Without the cast, a byte above 0x7F would be negative where char is signed, and would
        // flip the upper 24 bits of the hash as well. The result would then differ between
        // platforms.
        hash ^= static_cast<unsigned char>(c);
        // Overflow is expected here: unsigned arithmetic wraps modulo 2^32 by the rules of the
        // language, and in a constant expression too.
        hash *= 16777619u;
    }
    // The whole 32 bits are returned, not a slot number. Callers mask off the low bits for the
    // slot and keep the rest to tell apart names that share one.
    return hash;
}

// Beside each word its whole hash, so a probe that meets another word's
// slot moves on without comparing the names.
struct Slots {
    // Kept apart from the hashes so that neither array has padding: 4096 entries of 2 bytes and
    // 4096 of 4 make 24576 bytes. A probe looks here first, and a 0 ends it without a look at the
    // other array.
    std::array<std::uint16_t, slotCount> word{};
    // The entry of a free slot stays 0, which is also a possible hash. It must therefore not be
    // used to tell whether a slot is taken; the entry in `word` decides that.
    std::array<std::uint32_t, slotCount> hash{};
};

// Fills an open-addressed table with linear probing: a word goes to the slot named by the low 12
// bits of its hash, or to the next free one after it. Nothing is ever taken out, so between a
// word's first slot and the one it ended in there is no gap. findRtfWord relies on this when it
// stops at the first free slot.
constexpr Slots makeSlots() {
    // The initializers of the members set all entries to 0, so each slot starts out free. The loop
    // below reads slots before it writes them, and a constant expression may not read an
    // uninitialized value.
    Slots slots;
    for (std::size_t i = 0; i < std::size(words); ++i) {
        // Computed once and used twice, for the place and for the copy stored beside the word.
        const std::uint32_t hash = hashOf(words[i].name);
        // With 4096 slots the mask is 0xFFF. The hash of "b", 0xE70C2DE5, gives 0xDE5, slot 3557.
        // In the step that follows, the same mask brings a probe from slot 4095 back to slot 0.
        std::size_t at = hash & (slotCount - 1);
        while (slots.word[at] != 0) at = (at + 1) & (slotCount - 1);
        // The + 1 keeps 0 for free slots: the first row, "ApplyBrkRules" with index 0, is stored
        // as 1. The cast loses nothing, since the number of words is held below 2048.
        slots.word[at] = static_cast<std::uint16_t>(i + 1);
        // Written at the same index as the word. The two arrays match only by position, so a
        // change that moves one entry has to move the other.
        slots.hash[at] = hash;
    }
    return slots;
}

// As a constexpr object it is part of the program's data and complete before any code runs, so
// lookups work even from the constructors of other global objects. The price is paid in compile
// time, which grows with the table.
constexpr Slots slots = makeSlots();

// Before the hash, a look at a name's first two letters: for each pair the
// lengths of the words that start with it, a bit each. Most names that are
// no word start as no word of their length does, and are told so in a load
// and a test. A name of one letter pairs it with `noLetter`.
constexpr std::size_t letterCount = 52;
// One past the last letter, so it is a column of its own at the end of each row of `starts`: 52
// letters and this one make 53 columns. There is no such row, because a name has at least one
// letter.
constexpr std::size_t noLetter = letterCount;
// A length is used as a bit number in a 32-bit mask, so 31 is the highest that fits. Shifting by
// 32 or more would be undefined. A longer word would need wider masks in Starts, and a wider 1 in
// makeStarts.
static_assert(longestRtfWord < 32);

// Maps a byte to a small number: 'a' to 'z' become 0 to 25, 'A' to 'Z' become 26 to 51, and all
// else becomes 53. Upper and lower case stay apart, because the names are told apart by case.
constexpr std::array<std::uint8_t, 256> makeLetterIndexes() {
    std::array<std::uint8_t, 256> indexes{};
    // This has to run before the letters are filled in, as it covers all 256 entries. Left at 0, a
    // digit or a space would count as an 'a'. The value 53 is kept distinct from noLetter, which
    // is 52, so that "b1" is not taken for the one-letter name "b".
    for (std::size_t c = 0; c < 256; ++c) indexes[c] = noLetter + 1;  // no word holds it
    for (std::size_t c = 0; c < 26; ++c) {
        // Relies on the letters lying next to each other in the character set, as they do in
        // ASCII: 'a' + 25 is 'z'.
        indexes['a' + c] = static_cast<std::uint8_t>(c);
        indexes['A' + c] = static_cast<std::uint8_t>(26 + c);
    }
    return indexes;
}

// A full table of 256 entries means that any byte can be looked up with no range check and no
// branch for upper or lower case.
constexpr std::array<std::uint8_t, 256> letterIndexes = makeLetterIndexes();

// The cast keeps the index within 0 to 255. A byte such as 0xE9 is negative where char is signed
// and would otherwise turn into an index far past the end; with the cast it reads entry 233 and
// gives 53.
constexpr std::size_t letterIndex(char c) { return letterIndexes[static_cast<unsigned char>(c)]; }

using Starts = std::array<std::uint32_t, letterCount * (letterCount + 1)>;

// Builds a grid of 52 rows, by first letter, and 53 columns, by second letter or noLetter, laid
// out row after row. Bit n of an entry says that at least one word with that start has n letters.
// The table's names must begin with a letter and have no other character in second place, since no
// check is made here: a 53 as the column would land in the next row.
constexpr Starts makeStarts() {
    Starts starts{};
    for (const RtfWord& word : words) {
        // The size is tested before the second character is read, because a name such as "b" has
        // none. That word goes to entry 1 * 53 + 52 = 105, and sets bit 1 there.
        const std::size_t second = word.name.size() > 1 ? letterIndex(word.name[1]) : noLetter;
        // The bits are joined with |= because many words share a start. Those in "pa" go to entry
        // 15 * 53 + 0 = 795 and have 3, 4, 6, 8 or 12 letters ("par", "page", "panose",
        // "password", "passwordhash"), so the entry ends up as 8 + 16 + 64 + 256 + 4096 = 4440.
        starts[letterIndex(word.name[0]) * (letterCount + 1) + second] |= std::uint32_t{1} << word.name.size();
    }
    return starts;
}

// 52 * 53 = 2756 masks of 4 bytes, about 11 KB, which is less than half the size of `slots`.
constexpr Starts starts = makeStarts();

// A false is final, a true is only a perhaps: "pack" passes because "page" has the same start and
// length, and the hash then has to turn it down. The caller must make sure that the name is not
// empty, since name[0] is read at once, and that it is no longer than longestRtfWord, since the
// length is used as a shift.
bool mayBeWord(std::string_view name) {
    const std::size_t first = letterIndex(name[0]);
    // Must pick the column in the same way as makeStarts, or words of the table would be turned
    // away.
    const std::size_t second = name.size() > 1 ? letterIndex(name[1]) : noLetter;
    // Without this test a byte that is no letter would read the wrong entry. As the second
    // character its 53 would slip into the next row, so that "b1" would be judged by the entry for
    // "ca"; as the first it would point past the end of the array.
    if (first >= letterCount || second > noLetter) return false;
    // The shift binds tighter than the &, so the mask is moved down by the length first and then
    // cut to its lowest bit. For "paint", 4440 >> 5 is 138, an even number, so no word starts with
    // "pa" and has five letters. For "par", 4440 >> 3 is 555, which is odd, and the name goes on
    // to the hash.
    return (starts[first * (letterCount + 1) + second] >> name.size() & 1) != 0;
}

}  // namespace

// Expects the bare name, without the backslash and without the number: "fs24" gives nothing, while
// "fs" is found. Case has to match as well, so "Par" is no word. For "b" the way leads through
// entry 105 of `starts`, the hash 0xE70C2DE5 and slot 3557, then on to later slots if another word
// sits there, and ends with the kind toggle.
std::optional<RtfWordKind> findRtfWord(std::string_view name) {
    // The order of the tests matters, as mayBeWord reads the first character and shifts by the
    // length. The empty name and names that are too long have to be gone before it is called.
    if (name.empty() || name.size() > longestRtfWord || !mayBeWord(name)) return std::nullopt;
    const std::uint32_t hash = hashOf(name);
    // Takes the same path as makeSlots: the same first slot, the same step and the same wrap at
    // the end. Had the name been a word, it would have been put no later than the first free slot
    // on this path, so meeting one proves that it is not there. If the step is changed in one of
    // the two functions, words that were moved on by a collision can no longer be found.
    for (std::size_t at = hash & (slotCount - 1); slots.word[at] != 0; at = (at + 1) & (slotCount - 1)) {
        if (slots.hash[at] != hash) continue;
        // The - 1 undoes the + 1 of makeSlots. It can't go below 0, because the loop's condition
        // has just ruled out a slot that holds 0.
        const RtfWord& word = words[slots.word[at] - 1];
        // Equal hashes don't prove equal names, since different names can share all 32 bits, so
        // the bytes have the last word. On a mismatch the probe goes on, as the right word may sit
        // in a later slot.
        if (word.name == name) return word.kind;
    }
    // Reached by names that have the start and the length of a word but are none, such as "pack".
    return std::nullopt;
}

// Judges the single character that follows a backslash. It tells only that the pair is a known
// symbol, not which one or what belongs to it, so the caller still has to act on the character
// itself. Letters give false, as they begin a control word, whose name is a matter for
// findRtfWord.
bool isRtfSymbol(char c) {
    switch (c) {
        // The backslash and the two braces make up the syntax of RTF, so in running text they
        // stand for themselves only when written after a backslash, as in \{.
        case '\\':
        case '{':
        case '}':
        case '~':   // nonbreaking space
        case '-':   // optional hyphen
        case '_':   // nonbreaking hyphen
        case ':':   // subentry of an index entry
        case '|':   // formula character
        case '*':   // the destination after it may be skipped
        // Only the apostrophe is looked at. In \'e9 the two digits after it are for the caller to
        // read and check.
        case '\'':  // a character by its two hexadecimal digits
        case '\r':  // a paragraph end, like \par
        // Shares the answer of the carriage return, because a backslash before either kind of line
        // end counts as a paragraph end. A file with both, as Windows writes them, has the line
        // feed left over after the symbol; on its own, without a backslash, it means nothing in
        // RTF.
        case '\n':
            return true;
        // Digits, spaces, the null character and bytes above 0x7F end up here too, with the
        // letters.
        default:
            return false;
    }
}

// Gives a view of the table itself, not a copy, so it costs nothing to call and stays valid as
// long as the program runs. The rows come in byte order with no name twice, as the static_assert
// on the table guarantees, so a caller may run a binary search over them or compare them with
// another sorted list.
std::span<const RtfWord> rtfWords() { return words; }

}  // namespace kap
