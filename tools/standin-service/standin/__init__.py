"""The local stand-in for the Tessivo service; run through standin_service.py."""
