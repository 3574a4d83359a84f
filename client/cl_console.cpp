// Console text buffer and drawing. Until the console lands, printed text
// goes only to the text console and the log, and there is nothing to draw.
#include "client/client_local.h"

int g_console_field_width = 78;
EditField g_consoleField;

void Con_Init()
{
	Field_Clear(&g_consoleField);
	g_consoleField.widthInChars = g_console_field_width;
}

void Con_Shutdown() {}
void Con_Close() {}
void Con_RunConsole() {}

void CL_ConsolePrint(const char *) {}
